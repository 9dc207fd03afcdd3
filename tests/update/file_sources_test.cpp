// Which failures of one file server make the next one be asked: the mirror
// decision follows the error's code (AnotherSourceMayHelp), over two real
// stores on the fault server.
#include "update/fetch/file_sources.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "base/text.h"
#include "common/temp_game_folder.h"
#include "core/status_board.h"
#include "update/download_support.h"
#include "update/list/game_paths.h"

namespace {

const size_t kSize = 20000;

// Matches on part of a line, so a caller can leave off an ending that changes from run to run.
bool AnyLineHas(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& line : lines) {
    if (line.find(part) != std::string::npos) return true;
  }
  return false;
}

class FileSourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GoogleTest leaves out the test body after a skip in SetUp, so no test runs with servers
    // unfilled.
    if (!LoadTestServers(&servers)) GTEST_SKIP() << "no test servers; run through ctest";
  }
  // QuitRequested is global, so a value left behind by one test would reach the next.
  void TearDown() override { QuitRequested = false; }

  TestServers servers;
};

TEST_F(FileSourcesTest, OnlyAFailureAnotherSourceMayHelpAsksTheMirror) {
  struct Case {
    const char* name;
    const char* firstMode;   // how the first server answers ("" : the content)
    // The planted path goes one level below the name it blocks: a.bin/in-the-way makes a.bin
    // itself a folder that isn't empty, which a downloaded file can't replace.
    const char* inTheWay;    // a folder planted in the game folder ("" : none)
    bool mirrorAsked;
    bool placed;
    std::u16string errorStart;  // after GameFolder for the local failures
  };
  const Case cases[] = {
      {"a 404 is the server's", "status:404", "", true, true, u""},
      {"wrong bytes are the server's", "wrong-bytes", "", true, true, u""},
      {"an unwritable part is this computer's", "", "a.bin.launcher-part/x", false, false,
       u"can't write "},
      {"an unreplaceable target is this computer's", "", "a.bin/in-the-way", false, false,
       u"can't replace "},
  };
  const std::string content = TextContent(kSize);
  const ManifestEntry entry = EntryFor("a.bin", content);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempGameFolder folder;
    LogCapture log;
    // The requests are counted by prefix further down, so each case needs prefixes that no other
    // case uses.
    const std::string first = UniquePrefix("sources-first");
    const std::string mirror = UniquePrefix("sources-mirror");
    ASSERT_TRUE(ServeBody(servers, first + "/files/", content,
                          *c.firstMode ? "&mode=" + QueryEscape(c.firstMode) : ""));
    ASSERT_TRUE(ServeBody(servers, mirror + "/files/", content));
    if (*c.inTheWay) std::filesystem::create_directories(folder.Path(c.inTheWay));

    FileSources sources(
        {servers.faultUrl + Utf8ToWide(first), servers.faultUrl + Utf8ToWide(mirror)}, nullptr,
        nullptr, u"", 0);
    std::atomic<int64_t> shared{0};
    // Starts with a text of its own, so a failure that sets no error shows up in the comparison
    // below.
    std::u16string error = u"untouched";
    EXPECT_EQ(DownloadFromSources(sources, entry, shared, &error, nullptr), c.placed);

    // Compared both ways: a mirror asked without need fails the case just as one that was left out
    // does.
    EXPECT_EQ(RangesAsked(servers, mirror + "/files/").empty(), !c.mirrorAsked);
    EXPECT_EQ(AnyLineHas(log.Lines(), "download a.bin: trying the file server "), c.mirrorAsked);
    if (c.placed) {
      EXPECT_EQ(folder.Read("a.bin"), content);
    } else {
      // One start fits both local failures: the text may go on after a.bin, as it does when the
      // path named is that of a.bin.launcher-part.
      const std::u16string start = c.errorStart + GameFolder + u"a.bin";
      EXPECT_EQ(error.substr(0, start.size()), start) << WideToUtf8(error);
    }
  }
}

// When every server fails, the error is the last one's.
TEST_F(FileSourcesTest, EveryServerFailingGivesTheDownloadsError) {
  TempGameFolder folder;
  LogCapture log;
  const std::string content = TextContent(kSize);
  const std::string first = UniquePrefix("sources-first"), mirror = UniquePrefix("sources-mirror");
  ASSERT_TRUE(ServeBody(servers, first + "/files/", content, "&mode=status:503"));
  ASSERT_TRUE(ServeBody(servers, mirror + "/files/", content, "&mode=status:404"));
  FileSources sources({servers.faultUrl + Utf8ToWide(first), servers.faultUrl + Utf8ToWide(mirror)},
                      nullptr, nullptr, u"", 0);
  std::atomic<int64_t> shared{0};
  std::u16string error;
  EXPECT_FALSE(DownloadFromSources(sources, EntryFor("a.bin", content), shared, &error, nullptr));
  EXPECT_EQ(error, u"download failed: a.bin");
  // The mirror has to be asked exactly three times before the download gives up, so a change to
  // the number of attempts has to be followed here.
  EXPECT_EQ(RangesAsked(servers, mirror + "/files/").size(), 3u);
  // A file that was not placed must leave nothing in the shared count.
  EXPECT_EQ(shared.load(), 0);
}

}  // namespace
