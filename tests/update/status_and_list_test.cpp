// The website's status and the first file server's list are asked for at
// once; the list is used only when the status lets the run go on at once, and
// every outcome of the status keeps its old effect. Against the fault server
// (natively libcurl, under Wine the real WinHTTP).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "base/messages.h"
#include "base/text.h"
#include "common/temp_game_folder.h"
#include "core/process_values.h"
#include "core/status_board.h"
#include "update/check/hash_cache.h"
#include "update/download_support.h"
#include "update/run/update_run.h"

namespace {

constexpr double kStatusDelay = 0.6;  // seconds the website takes to answer

class StatusAndList : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!LoadTestServers(&servers)) GTEST_SKIP() << "no test servers; run through ctest";
    ASSERT_FALSE(SignedEnvelope("{}").empty()) << "no development key";
    prefix = UniquePrefix("status-list");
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
    Board.MaintenanceActive = false;
    Board.MaintenanceEnd = 0;
  }
  void TearDown() override {
    LauncherPath = savedLauncher;
    HashCache.clear();
    QuitRequested = false;
  }

  // A list of one file, a.bin, with the given content (served under its digest).
  void PublishOneFile(const std::string& content) {
    const std::string body = R"({"format":1,"build":"B1","created":1,"files":[{"path":"a.bin",)"
                             R"("size":)" + std::to_string(content.size()) +
                             R"(,"sha256":")" + Sha256Of(content) + "\"}]}";
    ASSERT_TRUE(ServeBody(servers, prefix + "/store/files/" + Sha256Of(content), content));
    ASSERT_TRUE(ServeBody(servers, prefix + "/store/manifest.signed", SignedEnvelope(body)));
  }
  // The status answer: extra is the route's query beyond path and body.
  void Status(const std::string& body, const std::string& extra = "") {
    ASSERT_TRUE(ServeBody(servers, prefix + "/site/api/launcher", body,
                          "&delay=" + std::to_string(kStatusDelay) + extra));
  }

  // The recorded requests of this test whose path ends with the name.
  std::vector<JsonValue> Requests(const std::string& name) {
    JsonValue all;
    EXPECT_TRUE(JsonParse(FaultServerRequests(servers, prefix + "/"), all));
    std::vector<JsonValue> found;
    for (const JsonValue& request : all.items) {
      const std::string path = request.Member("path").AsString();
      const bool ends = path.size() >= name.size() &&
                        path.compare(path.size() - name.size(), name.size(), name) == 0;
      if (ends) found.push_back(request);
    }
    return found;
  }
  bool Logged(const std::string& line) {
    const std::vector<std::string> lines = log.Lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  std::u16string StatusText() {
    std::lock_guard<std::mutex> hold(Board.lock);
    return Board.StatusText;
  }
  // Waits up to 10 s for the status line to begin with start.
  bool StatusBecomes(const std::u16string& start) {
    for (int i = 0; i < 200; ++i) {
      if (StatusText().rfind(start, 0) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  TestServers servers;
  TempGameFolder folder;
  LogCapture log;
  std::string prefix, website, store;
  std::u16string savedLauncher;
};

}  // namespace

TEST_F(StatusAndList, TheListIsAskedForWhileTheWebsiteAnswers) {
  PublishOneFile(TextContent(2000, 1));
  Status(R"({"site":"https://w.test/"})");

  EXPECT_TRUE(UpdateRun(false));
  EXPECT_EQ(folder.Read("a.bin"), TextContent(2000, 1));
  const std::vector<JsonValue> status = Requests("/api/launcher");
  const std::vector<JsonValue> list = Requests("/manifest.signed");
  ASSERT_EQ(status.size(), 1u);
  ASSERT_EQ(list.size(), 1u);
  // One after the other, the list would be asked for once the status came.
  EXPECT_LT(std::fabs(list[0].Member("time").number - status[0].Member("time").number),
            kStatusDelay / 2);
  {
    std::lock_guard<std::mutex> hold(Board.lock);
    EXPECT_EQ(Board.SiteAddress, u"https://w.test/");
  }
  // The status and the list over a connection each, the file over the list's.
  std::set<std::string> ends;
  for (const JsonValue& request : Requests(""))
    ends.insert(request.Member("connection").AsString());
  EXPECT_EQ(ends.size(), 2u);
  const std::vector<std::string> lines = log.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "round trips: 3 requests, 2 new connections");
}

// Every outcome of the status as before: a maintenance holds the run (here
// until it is told to quit) and its list is never read; a status that fails
// is logged as before and the list asked for beside it is used.
TEST_F(StatusAndList, EachOutcomeOfTheStatusKeepsItsEffect) {
  struct Case {
    const char* name;
    std::string body;
    std::string extra;   // the route's further query
    bool maintenance;    // the run waits until told to quit
    bool failureLogged;  // a line of the failed request comes before the file server's
  } cases[] = {
      {"maintenance", R"({"maintenance":{"active":true}})", "", true, false},
      {"status 500", "down", "&status=500", false, false},
      {"broken answer", R"({"site":"https://w.test/"})", "&mode=break-after:3", false, true},
      {"not JSON", "<html>", "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempGameFolder local;
    LogCapture lines;
    LauncherPath = GameFolder + u"VorandLauncher.exe";
    local.Write("vorand-rights.ok", "");
    prefix = UniquePrefix("status-list");
    website = WideToUtf8(servers.faultUrl) + prefix + "/site";
    store = WideToUtf8(servers.faultUrl) + prefix + "/store";
    local.Write("launcher.cfg", "url=" + website + "\npatch=" + store + "\n");
    {
      std::lock_guard<std::mutex> hold(Board.lock);
      Board.MaintenanceActive = false;
    }
    PublishOneFile(TextContent(1500, 2));
    Status(c.body, c.extra);

    bool result = true;
    std::thread run([&] { result = UpdateRun(false); });
    if (c.maintenance) {
      EXPECT_TRUE(StatusBecomes(u"Maintenance in progress."));
      QuitRequested = true;
    }
    run.join();
    QuitRequested = false;

    EXPECT_EQ(result, !c.maintenance);
    EXPECT_EQ(local.Exists("a.bin"), !c.maintenance);
    EXPECT_EQ(Requests("/manifest.signed").size(), 1u);
    const std::vector<std::string> logged = lines.Lines();
    const auto fileServerLine = std::find(logged.begin(), logged.end(), "game files from " + store);
    EXPECT_EQ(fileServerLine == logged.end(), c.maintenance);
    if (c.maintenance) {
      EXPECT_NE(std::find(logged.begin(), logged.end(), "maintenance: waiting"), logged.end());
      EXPECT_EQ(StatusText(), u"Maintenance in progress. The game will be back soon.");
      continue;
    }
    EXPECT_EQ(StatusText(), u"Your game is up to date. Enjoy your adventure!");
    const auto failure = std::find_if(logged.begin(), logged.end(), [&](const std::string& line) {
      return line.find(prefix + "/site/api/launcher") != std::string::npos;
    });
    EXPECT_EQ(failure != logged.end(), c.failureLogged);
    if (c.failureLogged) {
      EXPECT_LT(failure, fileServerLine);
    }
  }
}

// A list asked for while the publishing lock is there may be the one being
// replaced: the run asks again once the lock is gone and uses that answer.
TEST_F(StatusAndList, AListAskedForBeforeAWaitIsAskedForAgain) {
  PublishOneFile(TextContent(1000, 3));
  Status(R"({"site":"https://w.test/"})");
  folder.Write("publishing.lock", "pack by a test");

  bool result = false;
  std::thread run([&] { result = UpdateRun(false); });
  EXPECT_TRUE(StatusBecomes(u"The game files are being repacked or published"));
  PublishOneFile(TextContent(1200, 4));
  std::filesystem::remove(folder.Path("publishing.lock"));
  run.join();

  EXPECT_TRUE(result);
  EXPECT_EQ(Requests("/manifest.signed").size(), 2u);
  EXPECT_EQ(folder.Read("a.bin"), TextContent(1200, 4));
  EXPECT_TRUE(Logged("publishing.lock gone: updating"));
}
