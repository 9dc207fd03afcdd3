/*
 * Checks the order in which servers are tried for files and the request that asks for the list.
 * The constructor's first address has index 0 and the mirrors follow from 1; FileOrder starts at
 * the index given to TakeListFrom, wraps round past the last mirror and leaves out skipped
 * servers.
 */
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
    // With 0 skipped and the list from 2, the order starts at m2, wraps past p and ends with m1.
    servers.TakeListFrom(c.listFrom);
    EXPECT_EQ(servers.FileOrder(), c.order) << c.name;
  }
}

TEST(FileServerListTest, WithoutMirrorsPatchAlone) {
  FileServerList servers(u"http://p", {});
  ASSERT_EQ(servers.Count(), 1u);
  EXPECT_EQ(servers.FileOrder(), std::vector<std::u16string>{u"http://p"});
}

TEST(FileServerListTest, TheListIsAskedFreshUnderTheRunsOwnAddress) {
  // The run number shows up in the query as lowercase hex without the 0x.
  const HttpRequest asked = ListRequest(true, 0x1d9c2a5f00ull);
  EXPECT_EQ(asked.path, u"/manifest.signed");
  EXPECT_EQ(asked.query, u"?run=1d9c2a5f00");
  EXPECT_TRUE(asked.fresh);
  EXPECT_TRUE(asked.ranges.empty());
  EXPECT_NE(ListRequest(true, 1).query, ListRequest(true, 2).query);
  const HttpRequest plain = ListRequest(false, 0x1d9c2a5f00ull);
  EXPECT_EQ(plain.path, u"/manifest.signed");
  EXPECT_EQ(plain.query, u"");
  EXPECT_TRUE(plain.fresh);
}

}  // namespace
