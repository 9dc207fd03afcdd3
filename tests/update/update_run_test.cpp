#include "update/run/update_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include "base/messages.h"
#include "base/text.h"
#include "common/temp_game_folder.h"
#include "core/process_values.h"
#include "core/status_board.h"
#include "net/manifest_signature.h"
#include "update/check/hash_cache.h"
#include "update/download_support.h"
#include "update/game_client_support.h"

namespace {

struct Listed {
  std::string path;
  std::string content;
  bool seed = false;
};

class UpdateRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!LoadTestServers(&servers)) GTEST_SKIP() << "no test servers; run through ctest";
    ASSERT_FALSE(SignedEnvelope("{}").empty()) << "no development key";
    prefix = UniquePrefix("run");
    savedLauncher = LauncherPath;
    LauncherPath = GameFolder + u"VorandLauncher.exe";
    folder.Write("VorandLauncher.exe", "the running launcher");
    folder.Write("vorand-rights.ok", "");
    website = WideToUtf8(servers.faultUrl) + prefix + "/site";
    store = WideToUtf8(servers.faultUrl) + prefix + "/store";
    folder.Write("launcher.cfg", "url=" + website + "\npatch=" + store + "\n");
    HashCache.clear();
    UiLanguage = 0;
    std::lock_guard<std::mutex> hold(Board.lock);
    Board.StatusText = u"Starting...";
    Board.Progress = 0;
    Board.BuildLabel.clear();
    Board.MaintenanceActive = false;
    Board.RestartRequested = false;
  }
  void TearDown() override {
    LauncherPath = savedLauncher;
    HashCache.clear();
    QuitRequested = false;
    PauseRequested = false;
  }

  // Publishes a signed list of the files (each content is offered under its
  // digest unless withheld) with the given sweep rules.
  void Publish(const std::vector<Listed>& files, const std::string& clean = "{}",
               const std::vector<std::string>& withheld = {}) {
    std::string body = R"({"format":1,"build":"B7","note":"test","created":1234,"clean":)" + clean +
                       R"(,"files":[)";
    for (size_t i = 0; i < files.size(); ++i) {
      const Listed& file = files[i];
      body += (i ? "," : "") + std::string(R"({"path":")") + file.path + R"(","size":)" +
              std::to_string(file.content.size()) + R"(,"sha256":")" + Sha256Of(file.content) +
              "\"" + (file.seed ? R"(,"seed":true)" : "") + "}";
      if (std::find(withheld.begin(), withheld.end(), file.path) == withheld.end()) {
        ASSERT_TRUE(ServeBody(servers, prefix + "/store/files/" + Sha256Of(file.content),
                              file.content));
      }
    }
    PublishEnvelope(SignedEnvelope(body + "]}"));
  }
  void PublishEnvelope(const std::string& envelope) {
    ASSERT_TRUE(ServeBody(servers, prefix + "/store/manifest.signed", envelope));
  }

  std::u16string Status(int32_t* progress = nullptr) {
    std::lock_guard<std::mutex> hold(Board.lock);
    if (progress) *progress = Board.Progress;
    return Board.StatusText;
  }
  bool Logged(const std::string& line) {
    std::vector<std::string> lines = log.Lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  TestServers servers;
  TempGameFolder folder;
  LogCapture log;
  std::string prefix, website, store;
  std::u16string savedLauncher;
};

TEST_F(UpdateRunTest, FreshFolderIsDownloadedRecordedAndSwept) {
  folder.Write("hack.dll", "unknown");
  folder.Write("data/stale.bin", "unknown");
  folder.Write("keep.txt", "not swept");
  Publish({{"a.bin", TextContent(3000, 1)},
           {"data/b.bin", TextContent(5000, 2)},
           {"cfg.ini", "seed content", true},
           {"vorandlauncher.exe", "a launcher that is not on the server"}},
          R"({"top":[".dll"],"dirs":["data"]})", {"vorandlauncher.exe"});

  EXPECT_TRUE(UpdateRun(false));
  int32_t progress = 0;
  EXPECT_EQ(Status(&progress), u"Your game is up to date. Enjoy your adventure!");
  EXPECT_EQ(progress, 1000);
  EXPECT_EQ(folder.Read("a.bin"), TextContent(3000, 1));
  EXPECT_EQ(folder.Read("data/b.bin"), TextContent(5000, 2));
  EXPECT_EQ(folder.Read("cfg.ini"), "seed content");
  // The launcher's own entry is the self-update's alone: never in the plan.
  EXPECT_EQ(folder.Read("VorandLauncher.exe"), "the running launcher");
  EXPECT_EQ(folder.Read("_removed_by_launcher/hack.dll"), "unknown");
  EXPECT_EQ(folder.Read("_removed_by_launcher/data/stale.bin"), "unknown");
  EXPECT_TRUE(folder.Exists("keep.txt"));
  {
    std::lock_guard<std::mutex> hold(Board.lock);
    EXPECT_EQ(Board.BuildLabel, u"B7  test");
    EXPECT_EQ(Board.BuildNumber, 1234);
  }

  EXPECT_TRUE(Logged("update from " + website));
  EXPECT_TRUE(Logged("game files from " + store));
  EXPECT_TRUE(Logged("launcher download failed: download failed: VorandLauncher.exe.new"));
  EXPECT_TRUE(Logged("build B7: 4 files, 3 to download (8 KB)"));
  EXPECT_TRUE(Logged("updated a.bin"));
  EXPECT_TRUE(Logged("updated data/b.bin"));
  EXPECT_TRUE(Logged("updated cfg.ini"));
  EXPECT_TRUE(Logged("files updated: 3, unknown files moved aside: 2"));

  // Downloads are recorded in the saved cache, seed files never.
  const std::string cache = folder.Read("launcher.cache");
  EXPECT_NE(cache.find("\t" + Sha256Of(TextContent(3000, 1)) + "\ta.bin\n"), std::string::npos);
  EXPECT_NE(cache.find("\t" + Sha256Of(TextContent(5000, 2)) + "\tdata\\b.bin\n"), std::string::npos);
  EXPECT_EQ(cache.find("cfg.ini"), std::string::npos);
}

// A count of one reads "1 file", "1 byte" in the run's lines, not "1 files".
TEST_F(UpdateRunTest, ACountOfOneIsLoggedInTheSingular) {
  Publish({{"a.bin", "x"}}, "{}", {"a.bin"});
  EXPECT_FALSE(UpdateRun(false));
  EXPECT_TRUE(Logged("build B7: 1 file, 1 to download (1 B)"));
  EXPECT_TRUE(Logged("download a.bin: status 404, 0 of 1 byte, attempt 1"));
}

TEST_F(UpdateRunTest, MatchingFolderDownloadsNothingAndSeedsAreNeverChecked) {
  const std::vector<Listed> files = {{"a.bin", TextContent(3000, 1)}, {"cfg.ini", "seed", true}};
  Publish(files);
  ASSERT_TRUE(UpdateRun(false));
  folder.Write("cfg.ini", "changed by the player");
  for (bool repair : {false, true}) {
    SCOPED_TRACE(repair);
    LogCapture lines;
    EXPECT_TRUE(UpdateRun(repair));
    std::vector<std::string> logged = lines.Lines();
    EXPECT_NE(std::find(logged.begin(), logged.end(), "build B7: 2 files, 0 to download (0 KB)"),
              logged.end());
    EXPECT_NE(std::find(logged.begin(), logged.end(),
                        "files updated: 0, unknown files moved aside: 0"),
              logged.end());
    EXPECT_EQ(std::count(logged.begin(), logged.end(),
                         "update from " + website + (repair ? " (repair: every file hashed again)" : "")),
              1);
    EXPECT_EQ(folder.Read("cfg.ini"), "changed by the player");
  }
}

TEST_F(UpdateRunTest, FailedDownloadOverOneConnectionEndsTheRunWithTheFilesBeforeItRecorded) {
  // One connection fetches the plan in order, so nothing after the failure starts.
  folder.Write("launcher.cfg", "url=" + website + "\npatch=" + store + "\nconnections=1\n");
  folder.Write("data/unknown.bin", "stays: no sweep after a failure");
  Publish({{"data/1.bin", TextContent(100, 1)},
           {"data/2.bin", TextContent(100, 2)},
           {"data/3.bin", TextContent(100, 3)},
           {"data/4.bin", TextContent(100, 4)},
           {"data/5.bin", TextContent(100, 5)}},
          R"({"dirs":["data"]})", {"data/3.bin"});
  EXPECT_FALSE(UpdateRun(false));
  int32_t progress = -1;
  EXPECT_EQ(Status(&progress), u"Update failed: download failed: data/3.bin");
  EXPECT_EQ(progress, 0);
  EXPECT_TRUE(Logged("updated data/1.bin"));
  EXPECT_TRUE(Logged("updated data/2.bin"));
  EXPECT_TRUE(Logged("download failed: data/3.bin"));
  EXPECT_FALSE(Logged("updated data/4.bin"));
  EXPECT_FALSE(folder.Exists("data/4.bin"));
  EXPECT_TRUE(folder.Exists("data/unknown.bin"));
  const std::string cache = folder.Read("launcher.cache");
  EXPECT_NE(cache.find("\tdata\\1.bin\n"), std::string::npos);
  EXPECT_NE(cache.find("\tdata\\2.bin\n"), std::string::npos);
}

TEST_F(UpdateRunTest, WithoutAUsableListTheGameIsPlayableOnlyWhenItsClientExists) {
  const std::string goodBody = R"({"format":1,"files":[]})";
  std::string badSignature = SignedEnvelope(goodBody);
  badSignature[20] = badSignature[20] == '0' ? '1' : '0';
  struct Case {
    const char* name;
    std::string envelope;  // empty: not published (404)
    bool signedLine;       // the "no correctly signed file list" line is logged
  } cases[] = {
      {"no list", "", true},
      {"bad signature", badSignature, true},
      {"unknown format", SignedEnvelope(R"({"format":2,"files":[]})"), false},
      {"body not JSON", SignedEnvelope("not json"), false},
  };
  for (const Case& c : cases) {
    for (bool clientPresent : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (clientPresent ? ", client present" : ", no client"));
      TempGameFolder local;
      LogCapture lines;
      LauncherPath = GameFolder + u"VorandLauncher.exe";
      local.Write("vorand-rights.ok", "");
      prefix = UniquePrefix("run");
      store = WideToUtf8(servers.faultUrl) + prefix + "/store";
      local.Write("launcher.cfg", "url=" + website + "\npatch=" + store + "\n");
      if (clientPresent) local.Write("vorand.bin", "client");
      if (!c.envelope.empty()) PublishEnvelope(c.envelope);

      EXPECT_EQ(UpdateRun(false), clientPresent);
      int32_t progress = -1;
      EXPECT_EQ(Status(&progress),
                clientPresent
                    ? u"The update server can't be reached. You can still play with the files you have."
                    : u"The update server can't be reached and the game isn't installed yet. Try again later.");
      EXPECT_EQ(progress, 0);
      std::vector<std::string> logged = lines.Lines();
      // The run's last line, then the count of its round trips.
      ASSERT_GE(logged.size(), 2u);
      EXPECT_EQ(logged[logged.size() - 2], "no manifest from " + store);
      EXPECT_EQ(logged.back().rfind("round trips: ", 0), 0u) << logged.back();
      const std::string signedLine = "no correctly signed file list (manifest.signed) from " + store +
                                     ": nothing is downloaded";
      EXPECT_EQ(std::count(logged.begin(), logged.end(), signedLine), c.signedLine ? 1 : 0);
      EXPECT_FALSE(local.Exists("launcher.cache"));
    }
  }
}

// The game client of this folder holds the check: the run shows that the game
// is open, touches no file, and goes on within a few seconds once it ends.
TEST_F(UpdateRunTest, RunningGameClientHoldsTheCheckUntilItEnds) {
  Publish({{"a.bin", TextContent(2000, 3)}});
  StandInClient client(folder);
  ASSERT_TRUE(client.started());
  bool result = false;
  std::thread run([&] { result = UpdateRun(false); });
  const std::u16string open = LocalText(Text::GameOpen);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (Status() != open && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(Status(), open);
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // one more round of asking
  EXPECT_EQ(Status(), open);
  EXPECT_FALSE(folder.Exists("a.bin"));
  const auto stopped = std::chrono::steady_clock::now();
  client.Stop();
  run.join();
  EXPECT_TRUE(result);
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(8));
  EXPECT_EQ(folder.Read("a.bin"), TextContent(2000, 3));
}

TEST_F(UpdateRunTest, AddressThatCannotBeOpenedIsReported) {
  struct Case {
    std::string config;
    std::u16string status;
  } cases[] = {
      {"url=not an address\n", u"Bad update address in launcher.cfg: not an address"},
      {"url=" + website + "\npatch=nowhere\n", u"Bad update address in launcher.cfg: nowhere"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    folder.Write("launcher.cfg", c.config);
    EXPECT_FALSE(UpdateRun(false));
    EXPECT_EQ(Status(), c.status);
  }
}

// A user name and password in the addresses of launcher.cfg never reach the
// log or the status line, whatever the run meets: a list that does not verify,
// one that does, a refused address.
TEST_F(UpdateRunTest, CredentialsInTheAddressesLeaveNoTraceInTheLog) {
  auto withCredentials = [](const std::string& address) {
    return "http://vorand-user:s3cret-word@" + address.substr(std::string("http://").size());
  };
  const std::string shownStore = "http://***@" + store.substr(std::string("http://").size());
  folder.Write("launcher.cfg", "url=" + withCredentials(website) + "\npatch=" +
                                   withCredentials(store) + "\n");
  std::string otherKey = SignedEnvelope(R"({"format":1,"files":[]})");
  otherKey[20] = otherKey[20] == '0' ? '1' : '0';
  PublishEnvelope(otherKey);
  folder.Write("vorand.bin", "client");
  EXPECT_TRUE(UpdateRun(false));
  EXPECT_TRUE(Logged("game files from " + shownStore));
  EXPECT_TRUE(Logged("manifest.signed from " + shownStore + " does not verify with this "
                     "launcher's key " + KeyFingerprint(ManifestPublicKey()) +
                     ": it was signed with another key or changed after signing"));
  EXPECT_TRUE(Logged("no manifest from " + shownStore));

  PublishEnvelope("<html>a page, not a list</html>");
  EXPECT_TRUE(UpdateRun(false));
  EXPECT_TRUE(Logged("manifest.signed from " + shownStore + " is not a signed file list (it "
                     "does not begin with \"VORAND-SIG1 \" and a signature)"));

  Publish({{"a.bin", TextContent(100, 1)}});
  EXPECT_TRUE(UpdateRun(false));
  EXPECT_EQ(folder.Read("a.bin"), TextContent(100, 1));

  folder.Write("launcher.cfg", "url=" + withCredentials(website) +
                                   "\npatch=ftp://vorand-user:s3cret-word@127.0.0.1/x\n");
  EXPECT_FALSE(UpdateRun(false));
  EXPECT_EQ(Status(), u"Bad update address in launcher.cfg: ftp://***@127.0.0.1/x");

  const std::vector<std::string> lines = log.Lines();
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    EXPECT_EQ(line.find("vorand-user"), std::string::npos) << line;
  }
}

#ifndef _WIN32
// A marker planted in a folder that ordinary users could write before the
// first run does not stop the change.
TEST_F(UpdateRunTest, AMarkerInAFolderOthersMayWriteIsNotBelieved) {
  const std::filesystem::path root = folder.Path("");
  std::filesystem::permissions(root, std::filesystem::perms::all);
  Publish({});
  EXPECT_TRUE(UpdateRun(false));
  EXPECT_TRUE(Logged("game folder rights: vorand-rights.ok is there, but ordinary users may "
                     "still write the folder"));
  EXPECT_TRUE(Logged("game folder rights: every-user write access removed"));
  const auto shared = std::filesystem::perms::group_write | std::filesystem::perms::others_write;
  EXPECT_EQ(std::filesystem::status(root).permissions() & shared, std::filesystem::perms::none);

  LogCapture second;
  EXPECT_TRUE(UpdateRun(false));
  for (const std::string& line : second.Lines()) EXPECT_EQ(line.rfind("game folder rights", 0), std::string::npos);
}
#endif

TEST_F(UpdateRunTest, QuitBeforeTheFileServerStopsWithoutAFinalText) {
  Publish({{"a.bin", TextContent(100, 1)}});
  QuitRequested = true;
  EXPECT_FALSE(UpdateRun(false));
  EXPECT_EQ(Status(), u"Connecting...");
  EXPECT_FALSE(folder.Exists("a.bin"));
  EXPECT_FALSE(Logged("game files from " + store));
}

TEST_F(UpdateRunTest, APauseEndsTheDownloadKeepingItsPartAndTheNextRunGoesOnFromIt) {
  const std::string content = TextContent(60000, 7);
  Publish({{"big.bin", content}});
  const std::string served = prefix + "/store/files/" + Sha256Of(content);
  ASSERT_TRUE(ServeBody(servers, served, content, "&mode=slow:20000"));
  const std::string part = "big.bin.launcher-part";
  auto partSize = [&] {
    std::error_code error;
    const auto size = std::filesystem::file_size(folder.Path(part), error);
    return error ? 0 : static_cast<int64_t>(size);
  };

  bool pausable = false;
  std::atomic<bool> ended{false};
  bool ok = true;
  std::thread run([&] {
    ok = UpdateRun(false);
    ended = true;
  });
  // The part is written in large pieces: its size says nothing until the end.
  // A second into the three the file takes:
  for (int i = 0; i < 600 && RangesAsked(servers, served).empty() && !ended; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_FALSE(ended.load()) << "the download was quicker than the server allows";
  {
    std::lock_guard<std::mutex> hold(Board.lock);
    pausable = Board.Pausable;
  }
  PauseRequested = true;
  const auto paused = std::chrono::steady_clock::now();
  run.join();
  const auto took = std::chrono::steady_clock::now() - paused;
  PauseRequested = false;

  EXPECT_TRUE(pausable) << "the download is not marked pausable";
  EXPECT_FALSE(ok);
  EXPECT_LT(took, std::chrono::milliseconds(1500));
  const int64_t kept = partSize();
  EXPECT_GT(kept, 0);
  EXPECT_LT(kept, 60000);
  EXPECT_FALSE(folder.Exists("big.bin"));
  EXPECT_EQ(Status().find(u"failed"), std::u16string::npos) << WideToUtf8(Status());
  {
    std::lock_guard<std::mutex> hold(Board.lock);
    EXPECT_FALSE(Board.Pausable);
  }

  ASSERT_TRUE(ServeBody(servers, served, content));
  EXPECT_TRUE(UpdateRun(false));
  EXPECT_EQ(folder.Read("big.bin"), content);
  const std::vector<std::string> ranges = RangesAsked(servers, served);
  ASSERT_FALSE(ranges.empty());
  // The part's bytes were not fetched again: the new run asks from its end (or
  // a piece before it, where it checks the part's last bytes).
  EXPECT_EQ(ranges.back().rfind("bytes=", 0), 0u) << ranges.back();
  const int64_t from = std::stoll(ranges.back().substr(6));
  EXPECT_GE(from, kept - 65536);
  EXPECT_GT(from, 0);
}

TEST_F(UpdateRunTest, FolderRightsAreChangedOnceAndMarked) {
  std::filesystem::remove(folder.Path("vorand-rights.ok"));
  Publish({});
  EXPECT_TRUE(UpdateRun(false));
  const bool removed = Logged("game folder rights: every-user write access removed");
  // Wine's drive keeps no owners or lists: the change is not even tried there.
  EXPECT_TRUE(removed || Logged("game folder rights: could not change them (not administrator?)") ||
              Logged("game folder rights: the game folder's drive keeps no access rights "
                     "(FAT32, exFAT or a network share): left as they are"));
  EXPECT_EQ(folder.Exists("vorand-rights.ok"), removed);
  if (removed) {
    LogCapture second;
    EXPECT_TRUE(UpdateRun(false));
    for (const std::string& line : second.Lines()) EXPECT_EQ(line.rfind("game folder rights", 0), std::string::npos);
  }
}

}  // namespace

// A plan larger than any drive here: a headless run ends with the sizes; a
// window run waits, telling how much more to free, and fetches nothing until
// it fits or the window closes.
TEST_F(UpdateRunTest, APlanThatDoesNotFitEndsTheRunOrWaitsForRoom) {
  const std::string body =
      R"({"format":1,"build":"B7","note":"","created":1,"clean":{},"files":[{"path":"huge.bin",)"
      R"("size":1125899906842624,"sha256":")" + std::string(64, 'a') + "\"}]}";
  PublishEnvelope(SignedEnvelope(body));
  for (const bool waitForRoom : {false, true}) {
    SCOPED_TRACE(waitForRoom ? "window run" : "headless run");
    bool ok = true;
    std::thread run([&] { ok = UpdateRun(false, waitForRoom); });
    std::u16string shown;
    for (int i = 0; i < 100 && shown.rfind(u"Not enough space: ", 0) != 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      shown = Status();
    }
    // A waiting run is still waiting after its next look at the drive (every 2 s).
    if (waitForRoom) std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const std::u16string later = Status();
    QuitRequested = true;
    run.join();
    QuitRequested = false;
    EXPECT_FALSE(ok);
    const std::u16string text = waitForRoom ? later : shown;
    const char16_t* expectedStart =
        waitForRoom ? u"Not enough space: free up " : u"Not enough space: 1048576.00 GB needed, ";
    EXPECT_EQ(text.rfind(expectedStart, 0), 0u) << WideToUtf8(text);
    EXPECT_NE(text.find(waitForRoom ? u" GB more (" : u" free"), std::u16string::npos)
        << WideToUtf8(text);
    const std::vector<std::string> lines = log.Lines();
    const bool logged = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
      return line.rfind("waiting for ", 0) == 0 &&
             line.find(" GB more free space on the game folder's drive") != std::string::npos;
    });
    EXPECT_EQ(logged, waitForRoom);
    EXPECT_FALSE(folder.Exists("huge.bin.launcher-part"));
  }
  EXPECT_TRUE(RangesAsked(servers, prefix + "/store/files/").empty());
}
