/*
 * Downloads whole plans from the test servers and checks what is left behind: the error text, the
 * log, the hash cache, the files and their parts. A test offers contents under their digests, each
 * with its own way of answering, such as a delay, a slow rate or an error status. Download then
 * hands the plan to DownloadPlanFiles with the fixture's session, options and counter. The paths
 * start with a prefix unique to the test, so the requests counted afterwards are its own.
 */
#include "update/fetch/download_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "base/text.h"
#include "common/temp_game_folder.h"
#include "core/status_board.h"
#include "net/http_session.h"
#include "update/check/hash_cache.h"
#include "update/download_support.h"

namespace {

// The plan points into the given vector, which must outlive the download. Repeated entries are
// kept as separate plan items.
std::vector<const ManifestEntry*> PlanOf(const std::vector<ManifestEntry>& entries) {
  std::vector<const ManifestEntry*> plan;
  for (const ManifestEntry& entry : entries) plan.push_back(&entry);
  return plan;
}

class DownloadPlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping here keeps the test body from running, but TearDown still runs, so it may touch
    // only what needs no server.
    if (!LoadTestServers(&servers)) GTEST_SKIP() << "no test servers; run through ctest";
    prefix = UniquePrefix("plan");
    options.address = servers.faultUrl + Utf8ToWide(prefix);
    ASSERT_TRUE(session.Open(options.address));
    HashCache.clear();
  }
  void TearDown() override {
    // The flag belongs to the whole process; left set, it would stop the downloads of the next
    // test.
    QuitRequested = false;
    HashCache.clear();
  }
  // The content under its digest, answered in the given way ("&mode=...").
  void Offer(const std::string& content, const std::string& extra = "") {
    ASSERT_TRUE(ServeBody(servers, prefix + "/files/" + Sha256Of(content), content, extra));
  }
  bool Download(const std::vector<ManifestEntry>& entries) {
    return DownloadPlanFiles(session, PlanOf(entries), options, downloaded, &error);
  }

  TestServers servers;
  TempGameFolder folder;
  LogCapture log;
  HttpSession session;
  std::string prefix;
  PlanDownloadOptions options;
  std::atomic<int64_t> downloaded{0};
  // Starts with a text of its own, so a test can tell an error that was never written from one
  // that was cleared.
  std::u16string error = u"untouched";
};

TEST_F(DownloadPlanTest, ShowsTheFirstFailureInPlanOrderAndLogsFinishedFilesInPlanOrder) {
  // The later failure comes first in time: the earlier file fails slowly.
  const std::string ok1 = TextContent(3000, 1), slowBad = TextContent(3000, 2),
                    ok2 = TextContent(3000, 3), fastBad = TextContent(3000, 4);
  // The answers are timed against the plan: c.bin and d.bin are answered at once, b.bin fails
  // after 0.2 s and a.bin comes after 0.4 s.
  Offer(ok1, "&delay=0.4");
  Offer(slowBad, "&mode=status:404&delay=0.2");
  Offer(ok2);
  Offer(fastBad, "&mode=status:404");
  // One connection for each file, so that all four are under way together and the delays decide
  // which ends first.
  options.connections = 4;
  EXPECT_FALSE(Download({EntryFor("a.bin", ok1), EntryFor("b.bin", slowBad),
                         EntryFor("c.bin", ok2), EntryFor("d.bin", fastBad)}));
  EXPECT_EQ(error, u"download failed: b.bin");
  std::vector<std::string> updated;
  for (const std::string& line : log.Lines()) {
    if (line.rfind("updated ", 0) == 0) updated.push_back(line);
  }
  EXPECT_EQ(updated, (std::vector<std::string>{"updated a.bin", "updated c.bin"}));
  EXPECT_TRUE(HashCache.Find(u"a.bin").has_value());
  EXPECT_TRUE(HashCache.Find(u"c.bin").has_value());
  EXPECT_EQ(folder.Read("c.bin"), ok2);
  // Only the two finished files count, 3,000 bytes each; the failed ones add nothing.
  EXPECT_EQ(downloaded.load(), 6000);
}

TEST_F(DownloadPlanTest, AFileListedTwiceIsNeverFetchedByTwoConnectionsAtOnce) {
  // Two connections appending to one ".launcher-part" would spoil each other's bytes.
  const std::string content = TextContent(30000, 5);
  // At 100,000 bytes a second a fetch takes about 0.3 s, long enough for three connections to
  // overlap if nothing held them back. The two spellings name one file, as Windows ignores case in
  // paths.
  Offer(content, "&mode=slow:100000");
  options.connections = 3;
  EXPECT_TRUE(Download({EntryFor("data/a.bin", content), EntryFor("Data/A.bin", content),
                        EntryFor("data/a.bin", content)}));
  EXPECT_EQ(folder.Read("data/a.bin"), content);
  // Lines that begin with "download " tell of trouble with a transfer, such as a part that had to
  // be deleted.
  for (const std::string& line : log.Lines()) EXPECT_NE(line.rfind("download ", 0), 0u) << line;
  // Each of the three entries still makes its own request, one after another.
  EXPECT_EQ(RangesAsked(servers, prefix + "/files/").size(), 3u);
}

TEST_F(DownloadPlanTest, QuitEndsEveryConnectionWithinASecond) {
  const std::string content = TextContent(60000);
  Offer(content, "&mode=slow:10000");  // six seconds a file
  const std::vector<std::string> names = {"f0.bin", "f1.bin", "f2.bin", "f3.bin",
                                          "f4.bin", "f5.bin", "f6.bin", "f7.bin"};
  std::vector<ManifestEntry> plan;
  for (const std::string& name : names) plan.push_back(EntryFor(name, content));
  // Fewer connections than the eight files, so two files are still waiting when the quit comes.
  options.connections = 6;
  std::chrono::steady_clock::time_point quitAt;
  std::thread quitter([&] {
    // Once all six connections have asked for their files and bytes are coming.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (RangesAsked(servers, prefix + "/files/").size() < 6 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // A second at 10,000 bytes a second: every connection has bytes in hand even on a loaded
    // machine, and each file is still far from done.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    quitAt = std::chrono::steady_clock::now();
    QuitRequested = true;
  });
  EXPECT_FALSE(Download(plan));
  const auto stopped = std::chrono::steady_clock::now();
  quitter.join();
  // quitAt is written by the other thread and may be read only after the join above.
  EXPECT_LT(stopped - quitAt, std::chrono::seconds(1));
  // Quitting makes the download return false but is no failure to show, so the error text stays as
  // it was.
  EXPECT_EQ(error, u"untouched");
  // Six files began, each keeps what it got for the next run.
  EXPECT_EQ(RangesAsked(servers, prefix + "/files/").size(), 6u);
  // A part must be an unbroken beginning of the content, or the next run could not continue it
  // from its length.
  for (int i = 0; i < 6; ++i) {
    const std::string part = folder.Read("f" + std::to_string(i) + ".bin.launcher-part");
    EXPECT_GT(part.size(), 0u) << i;
    EXPECT_EQ(part, content.substr(0, part.size())) << i;
  }
  EXPECT_FALSE(folder.Exists("f6.bin.launcher-part"));
}

}  // namespace
