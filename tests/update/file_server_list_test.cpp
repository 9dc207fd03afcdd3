#include "update/list/file_server_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(FileServerListTest, FilesComeFromTheListsServerThenTheOthersNeverASkippedOne) {
  struct Case {
    const char* name;
    std::vector<size_t> skipped;
    size_t listFrom;
    std::vector<std::u16string> order;
  } cases[] = {
      {"the list from patch", {}, 0, {u"p", u"m1", u"m2"}},
      {"patch gave none", {}, 1, {u"m1", u"m2", u"p"}},
      {"patch older, m1 gave none", {0}, 2, {u"m2", u"m1"}},
      {"a bad mirror address", {1}, 0, {u"p", u"m2"}},
  };
  for (const Case& c : cases) {
    FileServerList servers(u"p", {u"m1", u"m2"});
    for (size_t index : c.skipped) servers.Skip(index);
    servers.TakeListFrom(c.listFrom);
    EXPECT_EQ(servers.FileOrder(), c.order) << c.name;
  }
}

TEST(FileServerListTest, WithoutMirrorsPatchAlone) {
  FileServerList servers(u"http://p", {});
  ASSERT_EQ(servers.Count(), 1u);
  EXPECT_EQ(servers.FileOrder(), std::vector<std::u16string>{u"http://p"});
}

}  // namespace
