#include "update/fetch/download.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "base/text.h"
#include "common/held_file.h"
#include "common/planted_links.h"
#include "common/temp_game_folder.h"
#include "core/status_board.h"
#include "net/http_session.h"
#include "update/download_support.h"
#include "update/list/game_paths.h"

namespace {

const size_t kSize = 20000;

std::string PatternBytes(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i % 251);
  return data;
}

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!LoadTestServers(&servers)) GTEST_SKIP() << "no test servers; run through ctest";
  }
  void TearDown() override { QuitRequested = false; }

  // A store of its own on the fault server: every digest under prefix/files/
  // answers the content.
  void OpenStore(const std::string& content) {
    prefix = UniquePrefix("download");
    ASSERT_TRUE(ServeBody(servers, prefix + "/files/", content));
    ASSERT_TRUE(session.Open(servers.faultUrl + Utf8ToWide(prefix)));
  }
  // The next count answers for the content's digest break in the given way.
  void Break(const std::string& content, const std::string& mode, int count) {
    ASSERT_TRUE(ServeBody(servers, prefix + "/files/" + Sha256Of(content), content,
                          "&mode=" + QueryEscape(mode) + "&count=" + std::to_string(count)));
  }
  bool Download(const ManifestEntry& entry) { return DownloadFile(session, entry, shared, &error); }

  TestServers servers;
  TempGameFolder folder;
  LogCapture log;
  HttpSession session;
  std::string prefix;
  std::atomic<int64_t> shared{0};
  std::u16string error = u"untouched";
};

TEST_F(DownloadTest, FetchesByDigestIntoNewFoldersAndReplacesAReadOnlyTarget) {
  const TestServerFile* big = servers.Find("big.bin");
  ASSERT_NE(big, nullptr);
  ASSERT_TRUE(session.Open(servers.nginxUrl));
  ManifestEntry entry{"data/Sub/big.bin", big->size, DigestFromHex(big->sha256), false};
  ASSERT_TRUE(Download(entry));
  EXPECT_EQ(folder.Read("data/Sub/big.bin"), PatternBytes(3 << 20));
  EXPECT_EQ(shared.load(), big->size);
  EXPECT_FALSE(folder.Exists("data/Sub/big.bin.launcher-part"));

  // The same content again over an old read-only copy.
  folder.Write("data/Sub/big.bin", "old");
  std::filesystem::permissions(folder.Path("data/Sub/big.bin"), std::filesystem::perms::owner_read);
  shared = 0;
  ASSERT_TRUE(Download(entry));
  EXPECT_EQ(std::filesystem::file_size(folder.Path("data/Sub/big.bin")), 3u << 20);
  EXPECT_EQ(shared.load(), big->size);
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(error, u"untouched");
}

TEST_F(DownloadTest, AttemptsRetriesAndResumption) {
  const std::string content = TextContent(kSize);
  struct Case {
    const char* name;
    const char* mode;  // of the first answers; then the store answers normally
    int count;
    size_t partBytes;  // left by an earlier run: the content's first bytes (kSize + 1: see below)
    const char* record;  // the part's content record: "" none (an older launcher's), "own", "other"
    bool ok;
    std::vector<std::string> logLines;
    std::vector<std::string> ranges;
    int64_t partAfter;  // -1: no temporary file
  } cases[] = {
      // Left by a crash or by an older launcher: which content it holds is not known.
      {"a part without a record starts over", "", 0, 8000, "", true, {}, {""}, -1},
      {"a part recorded for the content is resumed", "", 0, 8000, "own", true, {},
       {"bytes=8000-"}, -1},
      {"a part recorded for another content is deleted first", "", 0, 8000, "other", true,
       {"download a.bin: the temporary file was started for another content; deleted"}, {""},
       -1},
      // A run whose move failed (another program held the target) left it.
      {"a complete part with the listed digest is put in place", "", 0, kSize, "", true, {}, {},
       -1},
      {"a complete part recorded for the content is put in place", "", 0, kSize, "own", true, {},
       {}, -1},
      {"a part as long as the file with other bytes starts over", "", 0, kSize + 1, "", true, {},
       {""}, -1},
      {"a range answered with 200 keeps the whole body", "ignore-range", 1, 8000, "own", true,
       {}, {"bytes=8000-"}, -1},
      {"a broken transfer is resumed", "break-after:5000", 1, 0, "", true,
       {"download a.bin: status 0, 5000 of 20000 bytes, attempt 1"}, {"", "bytes=5000-"}, -1},
      {"wrong bytes start over", "wrong-bytes", 1, 0, "", true,
       {"download a.bin: status 200, 20000 of 20000 bytes, attempt 1"}, {"", ""}, -1},
      {"three times 404", "status:404", 3, 0, "", false,
       {"download a.bin: status 404, 0 of 20000 bytes, attempt 1",
        "download a.bin: status 404, 0 of 20000 bytes, attempt 2",
        "download a.bin: status 404, 0 of 20000 bytes, attempt 3"},
       {"", "", ""}, -1},
      {"three broken transfers keep what arrived", "break-after:5000", 3, 0, "", false,
       {"download a.bin: status 0, 5000 of 20000 bytes, attempt 1",
        "download a.bin: status 0, 10000 of 20000 bytes, attempt 2",
        "download a.bin: status 0, 15000 of 20000 bytes, attempt 3"},
       {"", "bytes=5000-", "bytes=10000-"}, 15000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempGameFolder local;
    LogCapture lines;
    session.Close();
    OpenStore(content);
    if (c.count > 0) Break(content, c.mode, c.count);
    const ManifestEntry entry = EntryFor("a.bin", content);
    // kSize + 1 stands for a part of the listed size holding other bytes.
    if (c.partBytes == kSize + 1) {
      local.Write("a.bin.launcher-part", std::string(kSize, 'x'));
    } else if (c.partBytes > 0) {
      local.Write("a.bin.launcher-part", content.substr(0, c.partBytes));
    }
    if (std::string(c.record) == "own") local.Write("a.bin.launcher-part.sha256", DigestHex(entry));
    if (std::string(c.record) == "other") local.Write("a.bin.launcher-part.sha256", std::string(64, 'e'));
    shared = 0;
    error = u"untouched";

    EXPECT_EQ(Download(entry), c.ok);
    // A transfer that broke off says why on the line before its attempt.
    std::vector<std::string> attempts;
    const std::vector<std::string> logged = lines.Lines();
    for (size_t i = 0; i < logged.size(); ++i) {
      if (logged[i].rfind("request ", 0) == 0) continue;
      attempts.push_back(logged[i]);
      if (logged[i].find(": status 0,") == std::string::npos) continue;
      ASSERT_GT(i, 0u);
      EXPECT_NE(logged[i - 1].find("/files/" + DigestHex(entry) + " failed: "), std::string::npos)
          << logged[i - 1];
    }
    EXPECT_EQ(attempts, c.logLines);
    EXPECT_EQ(RangesAsked(servers, prefix + "/files/"), c.ranges);
    if (c.ok) {
      EXPECT_EQ(local.Read("a.bin"), content);
      EXPECT_EQ(shared.load(), static_cast<int64_t>(kSize));
      EXPECT_EQ(error, u"untouched");
    } else {
      EXPECT_FALSE(local.Exists("a.bin"));
      EXPECT_EQ(shared.load(), 0);
      EXPECT_EQ(error, u"download failed: a.bin");
    }
    if (c.partAfter < 0) {
      EXPECT_FALSE(local.Exists("a.bin.launcher-part"));
      EXPECT_FALSE(local.Exists("a.bin.launcher-part.sha256"));
    } else {
      EXPECT_EQ(local.Read("a.bin.launcher-part"), content.substr(0, c.partAfter));
      EXPECT_EQ(local.Read("a.bin.launcher-part.sha256"), DigestHex(entry) + "\n");
    }
  }
}

// A transfer that trickles is cut once a window has moved too little, and the
// next attempt resumes from what came, on a new connection.
TEST_F(DownloadTest, StalledTransferIsCutAndResumed) {
  const std::string content = TextContent(kSize);
  OpenStore(content);
  session.stall = StallRule{1024, 1000};  // the launcher's window is 15 s
  Break(content, "slow:300", 1);
  ASSERT_TRUE(Download(EntryFor("a.bin", content)));
  const std::vector<std::string> lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(" failed: stalled: "), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("download a.bin: status 0, "), std::string::npos) << lines[1];
  const std::vector<std::string> ranges = RangesAsked(servers, prefix + "/files/");
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[0], "");
  EXPECT_EQ(ranges[1].rfind("bytes=", 0), 0u);
  EXPECT_EQ(folder.Read("a.bin"), content);
}

TEST_F(DownloadTest, EndlessAnswerIsCutAtTheListedSize) {
  const std::string content = TextContent(kSize);
  OpenStore(content);
  Break(content, "endless", 3);
  EXPECT_FALSE(Download(EntryFor("a.bin", content)));
  EXPECT_EQ(error, u"download failed: a.bin");
  EXPECT_EQ(log.Lines().size(), 3u);
  EXPECT_FALSE(folder.Exists("a.bin.launcher-part"));
  EXPECT_EQ(shared.load(), 0);
}

// A resumed part answered with the whole content starts again; when that
// content is not the listed one, each attempt takes back all it counted, the
// resumed bytes included.
TEST_F(DownloadTest, ARestartedPartThatFailsTakesBackAllItCounted) {
  const std::string content = TextContent(kSize);
  OpenStore(content);
  ManifestEntry entry = EntryFor("a.bin", content);
  entry.sha256 = DigestFromHex(Sha256Of(content + "x"));  // the store answers other bytes
  ASSERT_TRUE(ServeBody(servers, prefix + "/files/" + DigestHex(entry), content,
                        "&mode=ignore-range&count=1"));
  folder.Write("a.bin.launcher-part", content.substr(0, 8000));
  folder.Write("a.bin.launcher-part.sha256", DigestHex(entry));
  EXPECT_FALSE(Download(entry));
  EXPECT_EQ(error, u"download failed: a.bin");
  EXPECT_EQ(RangesAsked(servers, prefix + "/files/"),
            (std::vector<std::string>{"bytes=8000-", "", ""}));
  EXPECT_EQ(shared.load(), 0);
  EXPECT_FALSE(folder.Exists("a.bin.launcher-part"));
}

TEST_F(DownloadTest, TemporaryFileThatCannotBeWrittenEndsAtOnce) {
  const std::string content = TextContent(kSize);
  OpenStore(content);
  std::filesystem::create_directories(folder.Path("a.bin.launcher-part/x"));
  EXPECT_FALSE(Download(EntryFor("a.bin", content)));
  EXPECT_EQ(error, u"can't write " + GameFolder + u"a.bin");
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(RangesAsked(servers, prefix + "/files/").size(), 0u);
  EXPECT_EQ(shared.load(), 0);
}

TEST_F(DownloadTest, TargetThatCannotBeReplacedKeepsTheVerifiedPart) {
  const std::string content = TextContent(kSize);
  OpenStore(content);
  std::filesystem::create_directories(folder.Path("a.bin/in-the-way"));
  EXPECT_FALSE(Download(EntryFor("a.bin", content)));
  const std::u16string start = u"can't replace " + GameFolder + u"a.bin (error ";
  EXPECT_EQ(error.substr(0, start.size()), start) << WideToUtf8(error);
  const std::u16string end = u": is the game still open?)";
  ASSERT_GT(error.size(), start.size() + end.size());
  EXPECT_EQ(error.substr(error.size() - end.size()), end);
  EXPECT_EQ(folder.Read("a.bin.launcher-part"), content);
  EXPECT_EQ(shared.load(), static_cast<int64_t>(kSize));
  // Windows refuses the move as access denied, which may be a scanner holding
  // the file: it is tried again for a while, and one line says so.
  const std::vector<std::string> lines = log.Lines();
  ASSERT_LE(lines.size(), 1u);
  if (!lines.empty()) {
    EXPECT_EQ(lines[0].rfind("a.bin was in use by another program: gave up after ", 0), 0u)
        << lines[0];
  }
}

// A scanner that holds the old file for a moment after the download: the
// move waits for it, and the run goes on.
TEST_F(DownloadTest, AHeldTargetIsReplacedOnceItIsFree) {
  const bool enforced = HeldFile::SystemEnforcesSharing(GameFolder);
  const std::string content = TextContent(kSize);
  OpenStore(content);
  folder.Write("a.bin", "old bytes");
  const std::u16string part = GameFolder + u"a.bin.launcher-part";
  {
    // Released 300 ms after the part has all its bytes.
    HeldFile scanner(GameFolder + u"a.bin", [&] {
      plat::FileAttributes attributes;
      return plat::QueryAttributes(part, &attributes) && attributes.size == kSize;
    });
    ASSERT_TRUE(scanner.held());
    EXPECT_TRUE(Download(EntryFor("a.bin", content)));
  }
  EXPECT_EQ(folder.Read("a.bin"), content);
  EXPECT_FALSE(folder.Exists("a.bin.launcher-part"));
  EXPECT_EQ(error, u"untouched");
  const std::vector<std::string> lines = log.Lines();
  if (enforced) {
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("a.bin was in use by another program: done after ", 0), 0u)
        << lines[0];
  } else {
    EXPECT_TRUE(lines.empty());
  }
}

TEST_F(DownloadTest, QuitDuringTheTransferKeepsThePartAndTheError) {
  const std::string content = TextContent(kSize);
  OpenStore(content);
  Break(content, "slow:20000", 1);
  std::thread quitter([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    QuitRequested = true;
  });
  EXPECT_FALSE(Download(EntryFor("a.bin", content)));
  quitter.join();
  EXPECT_EQ(error, u"untouched");
  EXPECT_TRUE(log.Lines().empty());
  const std::string part = folder.Read("a.bin.launcher-part");
  EXPECT_GT(part.size(), 0u);
  EXPECT_LE(part.size(), kSize);  // the platform may hand the body over in one piece
  EXPECT_EQ(part, content.substr(0, part.size()));
  EXPECT_EQ(shared.load(), static_cast<int64_t>(part.size()));
  EXPECT_EQ(RangesAsked(servers, prefix + "/files/").size(), 1u);
}

// Links planted where the download writes: a temporary file that is a link
// goes (the link, not its target) and the download starts afresh; a listed
// file that is a link is replaced by the file; a folder on the way that is a
// link ends the download before anything is written.
TEST_F(DownloadTest, PlantedLinksAreNeverWrittenThrough) {
  const std::string content = TextContent(kSize);
  OpenStore(content);
  struct Case {
    const char* name;
    const char* listed;
    const char* linkAt;       // in the game folder
    const char* linkTarget;   // in the outside folder
    bool downloaded;
    std::string logLine;
  } cases[] = {
      {"a linked part", "a.bin", "a.bin.launcher-part", "victim.txt", true,
       "removed the link a.bin.launcher-part (a temporary file is never written through one)"},
      {"a linked target", "b.bin", "b.bin", "victim.txt", true, ""},
      {"a linked folder", "data/c.bin", "data", "tree", false,
       "data is a link: nothing is written through it"},
      {"a linked folder further down", "data/sub/d.bin", "data/sub", "tree", false,
       "data\\sub is a link: nothing is written through it"},
      {"a linked folder not made yet below it", "data/new/e.bin", "data", "tree", false,
       "data is a link: nothing is written through it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempGameFolder game;
    LogCapture caseLog;
    OutsideFolder outside;
    // The first bytes of the content: a part that a resume would continue.
    outside.Write("victim.txt", content.substr(0, 5000));
    outside.Write("tree/c.bin", "outside");
    outside.Write("tree/sub/d.bin", "outside");
    if (!PlantLink(outside.Path(c.linkTarget), game.Path(c.linkAt))) {
      GTEST_SKIP() << "the system makes no symbolic links here";
    }
    const auto before = outside.Snapshot();
    error = u"untouched";
    shared = 0;

    EXPECT_EQ(Download(EntryFor(c.listed, content)), c.downloaded);
    EXPECT_EQ(outside.Snapshot(), before);
    if (c.downloaded) {
      EXPECT_EQ(game.Read(c.listed), content);
      EXPECT_FALSE(std::filesystem::is_symlink(game.Path(c.listed)));
      EXPECT_EQ(shared.load(), static_cast<int64_t>(kSize));
    } else {
      EXPECT_EQ(error, u"can't write " + GameFilePath(c.listed));
      EXPECT_EQ(shared.load(), 0);
    }
    if (c.logLine.empty()) {
      EXPECT_TRUE(caseLog.Lines().empty());
    } else {
      EXPECT_EQ(caseLog.Lines(), std::vector<std::string>{c.logLine});
    }
  }
}

// A part that is a hard link to a file outside holds that file's bytes and
// would append to it: it is removed, never resumed, and the file is fetched
// whole into a part of the launcher's own.
TEST_F(DownloadTest, AHardLinkedPartIsNeverResumedNorWrittenThrough) {
  const std::string content = TextContent(kSize);
  OpenStore(content);
  OutsideFolder outside;
  outside.Write("victim.txt", content.substr(0, 5000));
  std::filesystem::create_hard_link(outside.Path("victim.txt"), folder.Path("a.bin.launcher-part"));
  const auto before = outside.Snapshot();
  EXPECT_TRUE(Download(EntryFor("a.bin", content)));
  EXPECT_EQ(folder.Read("a.bin"), content);
  EXPECT_EQ(outside.Snapshot(), before);
  EXPECT_EQ(std::filesystem::hard_link_count(folder.Path("a.bin")), 1u);
  EXPECT_EQ(shared.load(), static_cast<int64_t>(kSize));
}

// A complete part with the listed bytes is put in place only when it is the
// launcher's own: one with a second name outside would leave the installed
// file sharing its bytes with that name.
TEST_F(DownloadTest, ACompleteHardLinkedPartIsNotPutInPlace) {
  const std::string content = TextContent(kSize);
  OpenStore(content);
  OutsideFolder outside;
  outside.Write("victim.txt", content);
  std::filesystem::create_hard_link(outside.Path("victim.txt"), folder.Path("a.bin.launcher-part"));
  const auto before = outside.Snapshot();
  EXPECT_TRUE(Download(EntryFor("a.bin", content)));
  EXPECT_EQ(folder.Read("a.bin"), content);
  EXPECT_EQ(std::filesystem::hard_link_count(folder.Path("a.bin")), 1u);
  EXPECT_EQ(std::filesystem::hard_link_count(outside.Path("victim.txt")), 1u);
  EXPECT_EQ(outside.Snapshot(), before);
}

TEST(CreateParentFoldersTest, CreatesEveryMissingFolderBelowTheGameFolderOnly) {
  TempGameFolder folder;
  EXPECT_TRUE(CreateParentFolders(GameFolder + u"a\\b\\c\\file.bin"));
  EXPECT_TRUE(std::filesystem::is_directory(folder.Path("a/b/c")));
  EXPECT_FALSE(folder.Exists("a/b/c/file.bin"));
  EXPECT_TRUE(CreateParentFolders(GameFolder + u"a\\b\\c\\file.bin"));  // already there

  OutsideFolder outside;
  if (!PlantLink(outside.Path(""), folder.Path("a/link"))) GTEST_SKIP() << "no symbolic links here";
  EXPECT_FALSE(CreateParentFolders(GameFolder + u"a\\link\\new\\file.bin"));
  EXPECT_TRUE(outside.Snapshot().empty());
}

}  // namespace
