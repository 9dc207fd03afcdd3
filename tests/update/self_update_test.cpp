#include "update/run/self_update.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <thread>

#include "base/messages.h"
#include "base/text.h"
#include "common/held_file.h"
#include "common/planted_links.h"
#include "common/temp_game_folder.h"
#include "core/process_values.h"
#include "core/status_board.h"
#include "net/http_session.h"
#include "update/download_support.h"

namespace {

class SelfUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!LoadTestServers(&servers)) GTEST_SKIP() << "no test servers; run through ctest";
    hello = servers.Find("hello.txt");
    // A fatal failure here ends SetUp and keeps the test body, which reads through hello, from
    // running.
    ASSERT_NE(hello, nullptr);
    savedLauncher = LauncherPath;
    LauncherPath = GameFolder + u"VorandLauncher.exe";
    folder.Write("VorandLauncher.exe", "old launcher");
    ASSERT_TRUE(session.Open(servers.nginxUrl));
    // Language 0 gives the English status texts compared below.
    UiLanguage = 0;
    SetStatus(u"before", 5);
    std::lock_guard<std::mutex> hold(Board.lock);
    Board.RestartRequested = false;
  }
  void TearDown() override {
    LauncherPath = savedLauncher;
    std::lock_guard<std::mutex> hold(Board.lock);
    Board.RestartRequested = false;
  }

  // A list naming the launcher (under any spelling) with the digest.
  void ListLauncher(const std::string& path, const std::string& digest, int64_t size) {
    AppendEntry(manifest, path, size, digest, false);
    // The index is built from the entries, so it comes after the append.
    IndexEntries(manifest);
  }
  bool RestartRequested() {
    std::lock_guard<std::mutex> hold(Board.lock);
    return Board.RestartRequested;
  }
  std::u16string Status() {
    std::lock_guard<std::mutex> hold(Board.lock);
    return Board.StatusText;
  }

  TestServers servers;
  const TestServerFile* hello = nullptr;
  TempGameFolder folder;
  LogCapture log;
  HttpSession session;
  Manifest manifest;
  std::u16string savedLauncher;
};

// Two reasons for doing nothing: no entry for the launcher, then an entry whose digest equals that
// of the file on disk. The status still being "before" shows that the update did not even announce
// itself.
TEST_F(SelfUpdateTest, NothingHappensWithoutAnEntryOrWithTheSameDigest) {
  EXPECT_FALSE(SelfUpdate(manifest, session));
  ListLauncher("VorandLauncher.exe", Sha256Of("old launcher"), 12);
  EXPECT_FALSE(SelfUpdate(manifest, session));
  EXPECT_EQ(Status(), u"before");
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_FALSE(RestartRequested());
}

TEST_F(SelfUpdateTest, NewerListedLauncherIsSwappedInThroughOld) {
  folder.Write("VorandLauncher.exe.old", "left by an earlier swap");
#ifndef _WIN32
  std::filesystem::permissions(folder.Path("VorandLauncher.exe"), std::filesystem::perms(0755));
#endif
  // Listed in capitals and found all the same; the files on disk keep the spelling of
  // LauncherPath.
  ListLauncher("VORANDLAUNCHER.exe", hello->sha256, hello->size);
  EXPECT_TRUE(SelfUpdate(manifest, session));
  EXPECT_EQ(folder.Read("VorandLauncher.exe"), "Hello, Vorand!\n");
  EXPECT_EQ(folder.Read("VorandLauncher.exe.old"), "old launcher");
  EXPECT_FALSE(folder.Exists("VorandLauncher.exe.new"));
  EXPECT_TRUE(RestartRequested());
  EXPECT_EQ(Status(), u"Updating the launcher...");
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"launcher updated, restarting"});
#ifndef _WIN32
  // Without the execute bits carried over from the old launcher, the new one could not be started.
  EXPECT_EQ(std::filesystem::status(folder.Path("VorandLauncher.exe")).permissions(),
            std::filesystem::perms(0755));
#endif
}

TEST_F(SelfUpdateTest, FailedDownloadLeavesTheLauncherInPlace) {
  // The size is right but the digest is not that of hello.txt, so the download cannot satisfy the
  // entry. The status text is not taken back after the failure.
  ListLauncher("VorandLauncher.exe", std::string(64, 'e'), hello->size);
  EXPECT_FALSE(SelfUpdate(manifest, session));
  EXPECT_EQ(folder.Read("VorandLauncher.exe"), "old launcher");
  EXPECT_FALSE(folder.Exists("VorandLauncher.exe.old"));
  EXPECT_FALSE(RestartRequested());
  std::vector<std::string> lines = log.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "launcher download failed: download failed: VorandLauncher.exe.new");
  EXPECT_EQ(Status(), u"Updating the launcher...");
}

TEST_F(SelfUpdateTest, FailedSwapPutsTheOldLauncherBack) {
  // An ".old" that cannot be deleted makes the first rename fail.
  std::filesystem::create_directories(folder.Path("VorandLauncher.exe.old/in-the-way"));
  ListLauncher("VorandLauncher.exe", hello->sha256, hello->size);
  EXPECT_FALSE(SelfUpdate(manifest, session));
  EXPECT_EQ(folder.Read("VorandLauncher.exe"), "old launcher");
  // The finished download stays behind as .new; only the swap failed.
  EXPECT_EQ(folder.Read("VorandLauncher.exe.new"), "Hello, Vorand!\n");
  EXPECT_FALSE(RestartRequested());
  std::vector<std::string> lines = log.Lines();
  ASSERT_FALSE(lines.empty());
  // rfind from position 0 matches only at the start, so this is a prefix check that leaves the
  // system's error number open.
  EXPECT_EQ(lines.back().rfind("could not swap in the new launcher (error ", 0), 0u)
      << lines.back();
  // Windows refuses the delete as access denied, which may be a program still
  // holding the file: it is tried again for a while, and one line says so.
  ASSERT_LE(lines.size(), 2u);
  if (lines.size() == 2) {
    EXPECT_EQ(lines[0].rfind("VorandLauncher.exe.old was in use by another program: gave up", 0),
              0u)
        << lines[0];
  }
}

// The running launcher may be held for a moment (a scanner reads it): the
// swap waits for it instead of rolling back.
TEST_F(SelfUpdateTest, SwapWaitsForAHeldLauncher) {
  const bool enforced = HeldFile::SystemEnforcesSharing(GameFolder);
  ListLauncher("VorandLauncher.exe", hello->sha256, hello->size);
  const std::u16string newFile = GameFolder + u"VorandLauncher.exe.new";
  {
    // The condition turns true once the new launcher's file exists, which ties the hold to the
    // swap rather than to the download. The block ends the hold before the files are read back.
    HeldFile scanner(GameFolder + u"VorandLauncher.exe", [&] { return plat::Exists(newFile); });
    ASSERT_TRUE(scanner.held());
    EXPECT_TRUE(SelfUpdate(manifest, session));
  }
  EXPECT_EQ(folder.Read("VorandLauncher.exe"), "Hello, Vorand!\n");
  EXPECT_EQ(folder.Read("VorandLauncher.exe.old"), "old launcher");
  EXPECT_TRUE(RestartRequested());
  std::vector<std::string> lines = log.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "launcher updated, restarting");
  // Where an open file does not block a rename, there is no wait to report and only the last line
  // is certain.
  if (enforced) {
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("VorandLauncher.exe was in use by another program: done after ", 0),
              0u)
        << lines[0];
  }
}

// The player closes the window while the swap waits for a held launcher file:
// the swap does not stop between its moves but waits the hold out, so the
// end (which waits for EndGuard) finds the new launcher in place.
TEST_F(SelfUpdateTest, ACloseDuringTheSwapLetsItFinish) {
  if (!HeldFile::SystemEnforcesSharing(GameFolder)) {
    GTEST_SKIP() << "this system lets a held file be moved: the swap never waits";
  }
  ListLauncher("VorandLauncher.exe", hello->sha256, hello->size);
  const std::u16string newFile = GameFolder + u"VorandLauncher.exe.new";
  std::atomic<bool> stop{false};
  // The close comes once the new launcher is downloaded: the swap is next.
  std::thread closer([&] {
    while (!stop.load() && !plat::Exists(newFile)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    QuitRequested = true;
  });
  bool swapped = false;
  {
    HeldFile scanner(GameFolder + u"VorandLauncher.exe", [&] { return QuitRequested.load(); },
                     std::chrono::milliseconds(1000));
    ASSERT_TRUE(scanner.held());
    swapped = SelfUpdate(manifest, session);
    stop = true;
    closer.join();
  }
  QuitRequested = false;
  EXPECT_TRUE(swapped);
  EXPECT_EQ(folder.Read("VorandLauncher.exe"), "Hello, Vorand!\n");
  EXPECT_EQ(folder.Read("VorandLauncher.exe.old"), "old launcher");
  const std::vector<std::string> lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("VorandLauncher.exe was in use by another program: done after ", 0),
            0u)
      << lines[0];
}

// A start that finds no launcher program beside a swap's left files (the
// swap was cut between its moves) puts the verified ".new" back, or else the
// ".old"; only a file of the launcher's own is put back.
TEST_F(SelfUpdateTest, AMissingProgramIsPutBackFromTheSwapsLeftFiles) {
  struct Case {
    const char* name;
    bool program;
    std::optional<std::string> newFile, oldFile;
    bool linkedNew;  // ".new" a hard link to a file outside
    std::string programAfter;  // empty: none
    std::vector<std::string> log;
  } cases[] = {
      {"program there", true, "new", "old", false, "old launcher", {}},
      {"cut after the first move", false, "new", "old", false, "new",
       {"the launcher program was missing: VorandLauncher.exe.new is put back in its place"}},
      {"only the old one", false, std::nullopt, "old", false, "old",
       {"the launcher program was missing: VorandLauncher.exe.old is put back in its place"}},
      {"a new one not the launcher's own", false, "planted", "old", true, "old",
       {"the launcher program was missing: VorandLauncher.exe.old is put back in its place"}},
      {"nothing left", false, std::nullopt, std::nullopt, false, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempGameFolder game;
    LogCapture lines;
    OutsideFolder outside;
    LauncherPath = GameFolder + u"VorandLauncher.exe";
    if (c.program) game.Write("VorandLauncher.exe", "old launcher");
    if (c.linkedNew) {
      outside.Write("planted", *c.newFile);
      std::filesystem::create_hard_link(outside.Path("planted"),
                                        game.Path("VorandLauncher.exe.new"));
    } else if (c.newFile) {
      game.Write("VorandLauncher.exe.new", *c.newFile);
    }
    if (c.oldFile) game.Write("VorandLauncher.exe.old", *c.oldFile);
    EXPECT_EQ(PutLauncherBack(), !c.log.empty());
    EXPECT_EQ(game.Exists("VorandLauncher.exe"), !c.programAfter.empty());
    if (!c.programAfter.empty()) {
      EXPECT_EQ(game.Read("VorandLauncher.exe"), c.programAfter);
    }
    EXPECT_EQ(lines.Lines(), c.log);
  }
}

}  // namespace
