#include "launch/game_start.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "base/text.h"
#include "common/fault_route.h"
#include "common/temp_game_folder.h"
#include "common/test_servers.h"
#include "core/status_board.h"
#include "platform/process.h"
#include "update/guard/folder_rights.h"
#include "update/guard/game_folder_safety.h"
#include "update/run/update_worker.h"

namespace {

using namespace std::chrono_literals;

const char kUnelevatedLine[] =
    "game folder rights not confirmed held: the game starts unelevated, as the desktop user";

// The limit is 200 characters, so 200 pass and 201 fail. The zero byte case needs the explicit
// length 3: built from the literal alone, the string would end after "a" and be a valid ticket.
TEST(TicketTest, ValidTickets) {
  struct Case {
    std::string ticket;
    bool valid;
  } cases[] = {
      {"abcXYZ019._-", true},   {std::string(200, 'a'), true}, {std::string(201, 'a'), false},
      {"", false},              {"a+b", false},                {"a/b", false},
      {"a=", false},            {"a b", false},                {"a\"b", false},
      {"\xC3\xA1", false},      {std::string("a\0b", 3), false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidTicket(c.ticket), c.valid) << c.ticket;
}

// The test program itself, as the game client to start.
std::filesystem::path OwnProgram() {
  std::u16string self = plat::ModuleFileName();
#ifdef _WIN32
  return std::filesystem::path(std::wstring(self.begin(), self.end()));
#else
  // ModuleFileName separates folders with backslashes here too, which the file system would take
  // as part of a name.
  std::replace(self.begin(), self.end(), u'\\', u'/');
  return std::filesystem::path(WideToUtf8(self));
#endif
}

class GameStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QuitRequested = false;
    std::lock_guard<std::mutex> hold(Board.lock);
    Board.StatusText = u"before";
    Board.MaintenanceActive = false;
    Board.BuildNumber = 42;
    Board.RunBusy = false;
    Board.RunSucceeded = true;
    confirmed_ = ConfirmFolderRights();
  }
  void TearDown() override {
    QuitRequested = true;  // ends a run that a test sent back to waiting
    JoinWorker();
    QuitRequested = false;
  }

  // Where the rights can be taken (root natively, an administrator on
  // Windows; never on Wine's drives) the folder is made as an adopted one
  // is, and the client starts as the launcher runs.
  bool ConfirmFolderRights() {
    if (FixFolderRights().outcome != RightsOutcome::Changed) return false;
    folder.Write(WideToUtf8(kRightsMarkerName), "");
    return GameFolderRightsConfirmedHeld();
  }

  // The lines of a start that came as far as the client, before its own.
  std::vector<std::string> StartLines(std::vector<std::string> lines) {
    if (!confirmed_) lines.insert(lines.end() - 1, kUnelevatedLine);
    return lines;
  }

  // Points launcher.cfg at a website of this test's own on the fault server.
  std::string UseWebsite(const TestServers& servers, const std::string& extraLines = "") {
    // Kept in base_ because Route and the url line must agree on it. Each call moves the test to
    // another website, and routes set before it no longer apply.
    base_ = FreshRoutePrefix("game-start");
    folder.Write("launcher.cfg",
                 "url=" + WideToUtf8(servers.faultUrl) + base_ + "\n" + extraLines);
    return base_;
  }

  // The path is relative to base_, so UseWebsite has to come first. A failed ASSERT_TRUE leaves
  // only this helper, and the test itself goes on.
  void Route(const TestServers& servers, const std::string& path, int status,
             const std::string& body, const std::string& mode = "") {
    ASSERT_TRUE(ProgramFaultRoute(servers, base_ + path, status, body, mode));
  }

  // copy_file throws when the target exists, so call this once per name in a test. The name must
  // not begin with test_launch, or the copy would run as the test program instead of recording its
  // start.
  void InstallClient(const std::string& name = "vorand.bin") {
    std::filesystem::copy_file(OwnProgram(), folder.Path(name));
  }

  // What the started client recorded: working folder, then its command line.
  std::string ClientRecord(std::chrono::milliseconds limit = 30s) {
    // The client runs as a process of its own, so its record is polled for. It is written under a
    // .tmp name and renamed, so once game-started.txt exists it is complete.
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (folder.Exists("game-started.txt")) return folder.Read("game-started.txt");
      std::this_thread::sleep_for(50ms);
    }
    // Empty after the time limit, which equals no expected record, since those contain at least
    // two line ends.
    return {};
  }

  // The client runs elevated only where the rights are confirmed held (and
  // taking them needed the elevation).
  std::string ExpectedRecord(const std::string& exe, const std::string& arguments) {
    return ExpectedRecord(exe, arguments, confirmed_);
  }
  std::string ExpectedRecord(const std::string& exe, const std::string& arguments,
                             bool elevated) {
    return ExpectedStart(exe, arguments) + "elevated=" + (elevated ? "1" : "0") + "\n";
  }
  std::string ExpectedStart(const std::string& exe, const std::string& arguments) {
    const std::string folderText = std::filesystem::canonical(folder.Path(".")).string();
    const std::string path = WideToUtf8(GameFolder) + exe;
#ifdef _WIN32
    return folderText + "\n\"" + path + "\"" + (arguments.empty() ? "" : " " + arguments) + "\n";
#else
    // The POSIX layer splits the command line by the Windows rules, so the
    // first argument is the quoted path as written.
    std::string lines = path;
    size_t start = 0;
    while (start < arguments.size()) {
      size_t end = arguments.find(' ', start);
      if (end == std::string::npos) end = arguments.size();
      lines += "\n" + arguments.substr(start, end - start);
      start = end + 1;
    }
    return folderText + "\n" + lines + "\n";
#endif
  }

  // Returns a copy made under the lock. The caller must not hold Board.lock, as a std::mutex can't
  // be locked twice by one thread.
  std::u16string BoardText() {
    std::lock_guard<std::mutex> hold(Board.lock);
    return Board.StatusText;
  }
  bool BoardBusy() {
    std::lock_guard<std::mutex> hold(Board.lock);
    return Board.RunBusy;
  }
  // Compares whole lines at any position, for tests where other lines may come before or after.
  bool Logged(const std::string& line) {
    const auto lines = log.Lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  TempGameFolder folder;
  LogCapture log;
  std::string base_;
  bool confirmed_ = false;
};

TEST_F(GameStartTest, AValidTicketStartsTheClientWithTicketAndBuild) {
  VORAND_REQUIRE_TEST_SERVERS(servers);
  UseWebsite(servers);
  Route(servers, "/api/launcher", 200, R"({"site":"https://x.test","maintenance":{"active":false}})");
  Route(servers, "/api/launcher/ticket", 200, R"({"ticket":"Ab9._-)" + std::string(194, 'z') + R"("} )");
  InstallClient();
  ASSERT_TRUE(StartGame());
  EXPECT_EQ(ClientRecord(),
            ExpectedRecord("vorand.bin", "--ticket=Ab9._-" + std::string(194, 'z') + " --build=42"));
  EXPECT_EQ(log.Lines(), StartLines({"game started"}));
  EXPECT_EQ(BoardText(), u"before");
  std::lock_guard<std::mutex> hold(Board.lock);
  EXPECT_EQ(Board.SiteAddress, u"https://x.test");
}

// The blank in the name checks that the path stays one argument, and build 0 that the number is
// passed on even when it is zero.
TEST_F(GameStartTest, AnotherClientNameAndBuildZero) {
  VORAND_REQUIRE_TEST_SERVERS(servers);
  UseWebsite(servers, "exe=my game.bin\n");
  Route(servers, "/api/launcher/ticket", 200, R"({"ticket":"t"})");
  InstallClient("my game.bin");
  {
    std::lock_guard<std::mutex> hold(Board.lock);
    Board.BuildNumber = 0;
  }
  ASSERT_TRUE(StartGame());
  EXPECT_EQ(ClientRecord(), ExpectedRecord("my game.bin", "--ticket=t --build=0"));
}

TEST_F(GameStartTest, AWebsiteWithoutTicketsStartsTheClientWithoutArguments) {
  VORAND_REQUIRE_TEST_SERVERS(servers);
  UseWebsite(servers);
  Route(servers, "/api/launcher/ticket", 503, "", "status:503");
  InstallClient();
  ASSERT_TRUE(StartGame());
  EXPECT_EQ(ClientRecord(), ExpectedRecord("vorand.bin", ""));
  EXPECT_EQ(log.Lines(),
            StartLines({"this website gives no start tickets: the game starts without one",
                        "game started"}));
}

TEST_F(GameStartTest, NoValidTicketRefusesTheStart) {
  VORAND_REQUIRE_TEST_SERVERS(servers);
  struct Case {
    const char* name;
    int status;
    std::string body, mode;
    std::string line;
  } cases[] = {
      {"201 characters", 200, R"({"ticket":")" + std::string(201, 'a') + R"("})", "",
       "no start ticket from the website (status 200)"},
      {"a plus sign", 200, R"({"ticket":"a+b"})", "", "no start ticket from the website (status 200)"},
      {"empty", 200, R"({"ticket":""})", "", "no start ticket from the website (status 200)"},
      {"not a string", 200, R"({"ticket":12345})", "", "no start ticket from the website (status 200)"},
      {"missing", 200, R"({"token":"abc"})", "", "no start ticket from the website (status 200)"},
      {"not one JSON value", 200, R"({"ticket":"abc"} x)", "",
       "no start ticket from the website (status 200)"},
      {"not found", 404, "", "status:404", "no start ticket from the website (status 404)"},
      {"server error", 500, "", "status:500", "no start ticket from the website (status 500)"},
  };
  // Once for all cases, as a second copy would throw. With a client in place, a missing record
  // shows a refused start and not a missing program.
  InstallClient();
  for (const Case& c : cases) {
    UseWebsite(servers);  // a website of each case's own
    Route(servers, "/api/launcher/ticket", c.status, c.body, c.mode);
    {
      std::lock_guard<std::mutex> hold(Board.lock);
      // Put back for each case, so that the text checked below comes from its own StartGame.
      Board.StatusText = u"before";
    }
    EXPECT_FALSE(StartGame()) << c.name;
    EXPECT_TRUE(Logged(c.line)) << c.name;
    EXPECT_EQ(BoardText(),
              u"The server can't be reached right now. Please try again in a moment.")
        << c.name;
  }
  // A client started by mistake would need a moment to write its record.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(folder.Exists("game-started.txt"));
}

// Status 0 stands for no HTTP answer at all, whether the connection fails or the address can't be
// opened.
TEST_F(GameStartTest, AnUnreachableOrUnusableWebsiteGivesStatusZero) {
  for (const char* url : {"http://127.0.0.1:1", "not an address"}) {
    folder.Write("launcher.cfg", std::string("url=") + url + "\n");
    EXPECT_FALSE(StartGame()) << url;
    const std::vector<std::string> lines = log.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "no start ticket from the website (status 0)") << url;
    // An address that opens gets requests, each of which says why it failed.
    if (std::string(url) == "http://127.0.0.1:1") {
      // Read from the end: the status line, the failed ticket request, the failed /api/launcher
      // request. A failed first request therefore does not keep the ticket from being asked for.
      ASSERT_GE(lines.size(), 3u);
      EXPECT_EQ(lines[lines.size() - 2].rfind("request http://127.0.0.1:1/api/launcher/ticket failed: ", 0), 0u)
          << lines[lines.size() - 2];
      EXPECT_EQ(lines[lines.size() - 3].rfind("request http://127.0.0.1:1/api/launcher failed: ", 0), 0u)
          << lines[lines.size() - 3];
    }
    EXPECT_EQ(BoardText(),
              u"The server can't be reached right now. Please try again in a moment.");
  }
}

TEST_F(GameStartTest, AReportedMaintenanceSendsTheLauncherBackToWaiting) {
  VORAND_REQUIRE_TEST_SERVERS(servers);
  const std::string base = UseWebsite(servers);
  folder.Write(WideToUtf8(kRightsMarkerName), "");
  Route(servers, "/api/launcher", 200, R"({"maintenance":{"active":true,"end":0}})");
  Route(servers, "/api/launcher/ticket", 200, R"({"ticket":"t"})");
  InstallClient();
  EXPECT_FALSE(StartGame());
  EXPECT_TRUE(BoardBusy());
  // The first line and not the last, because the worker may already have logged more.
  EXPECT_EQ(log.Lines().front(), "START GAME during a maintenance: back to waiting");
  // "[]" is an empty request list: the maintenance is noticed before any ticket is asked for.
  EXPECT_EQ(FaultServerRequests(servers, base + "/api/launcher/ticket"), "[]");
  QuitRequested = true;
  JoinWorker();
  EXPECT_FALSE(folder.Exists("game-started.txt"));
}

TEST_F(GameStartTest, AFreshPublishingLockSendsTheLauncherBackToWaiting) {
  VORAND_REQUIRE_TEST_SERVERS(servers);
  const std::string base = UseWebsite(servers);
  folder.Write(WideToUtf8(kRightsMarkerName), "");
  folder.Write("publishing.lock", "publishing\n");
  Route(servers, "/api/launcher/ticket", 200, R"({"ticket":"t"})");
  InstallClient();
  EXPECT_FALSE(StartGame());
  EXPECT_TRUE(BoardBusy());
  EXPECT_EQ(log.Lines().front(), "START GAME while publishing.lock is there: back to waiting");
  QuitRequested = true;
  JoinWorker();
  // Checked after the join, so it covers the waiting run as well as StartGame.
  EXPECT_EQ(FaultServerRequests(servers, base + "/api/launcher/ticket"), "[]");

  // A lock left behind more than an hour ago is ignored.
  QuitRequested = false;
  // Just past the hour, and the same folder and routes now lead to a start.
  folder.SetAge("publishing.lock", 61min);
  ASSERT_TRUE(StartGame());
  EXPECT_EQ(ClientRecord(), ExpectedRecord("vorand.bin", "--ticket=t --build=42"));
}

TEST_F(GameStartTest, AClientThatCannotBeStartedShowsTheError) {
  VORAND_REQUIRE_TEST_SERVERS(servers);
  UseWebsite(servers, "exe=missing.bin\n");
  Route(servers, "/api/launcher/ticket", 200, R"({"ticket":"t"})");
  EXPECT_FALSE(StartGame());
  EXPECT_EQ(log.Lines().back(), "could not start the game (error 2)");
  EXPECT_EQ(BoardText(),
            u"The game could not be started (error 2). Try Repair files in the settings.");
}

#ifndef _WIN32
// Sets the desktop user's variables for its scope (nullptr: unset), then puts
// them back as they were.
class DesktopUserVariables {
 public:
  DesktopUserVariables(const char* sudoUid, const char* sudoGid) {
    for (const char* name : {"PKEXEC_UID", "SUDO_UID", "SUDO_GID"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
    if (sudoUid) setenv("SUDO_UID", sudoUid, 1);
    if (sudoGid) setenv("SUDO_GID", sudoGid, 1);
  }
  ~DesktopUserVariables() {
    for (const auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};
#endif

// Where the folder's rights are not confirmed held, anyone who could write
// the folder could have put the client there: it starts unelevated, as the
// desktop user, and the log says so. Under Wine (whose drives keep no
// rights) the launcher's token is elevated and the client's is not; natively
// root runs it as the user sudo names, an ordinary user as themselves.
TEST_F(GameStartTest, WhereTheRightsAreNotConfirmedHeldTheClientStartsUnelevated) {
  VORAND_REQUIRE_TEST_SERVERS(servers);
#ifndef _WIN32
  DesktopUserVariables variables("65534", "65534");
#endif
  InstallClient();
  // Open to everyone, so that rights held before (natively as root) are not
  // any more and the desktop user may write the client's record.
  std::filesystem::permissions(folder.Path("."), std::filesystem::perms::all);
  struct Case {
    const char* name;
    bool marker;
  } cases[] = {{"no marker", false}, {"a marker, the rights not held", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(folder.Path("game-started.txt"));
    std::filesystem::remove(folder.Path(WideToUtf8(kRightsMarkerName)));
    if (c.marker) folder.Write(WideToUtf8(kRightsMarkerName), "");
    UseWebsite(servers);
    Route(servers, "/api/launcher/ticket", 200, R"({"ticket":"t"})");
    LogCapture caseLog;
    ASSERT_FALSE(GameFolderRightsConfirmedHeld());
    ASSERT_TRUE(StartGame());
    EXPECT_EQ(ClientRecord(), ExpectedRecord("vorand.bin", "--ticket=t --build=42", false));
    EXPECT_EQ(caseLog.Lines(), (std::vector<std::string>{kUnelevatedLine, "game started"}));
  }
}

#ifndef _WIN32
// Root with no desktop user to start the client as starts nothing: never the
// client as root from a folder that is not safe.
TEST_F(GameStartTest, AsRootWithNoDesktopUserTheClientIsNotStarted) {
  VORAND_REQUIRE_TEST_SERVERS(servers);
  if (geteuid() != 0) GTEST_SKIP() << "an ordinary user starts the client as themselves";
  InstallClient();
  std::filesystem::permissions(folder.Path("."), std::filesystem::perms::all);
  struct Case {
    const char* name;
    const char* sudoUid;
  } cases[] = {{"no pkexec or sudo user", nullptr}, {"sudo from root", "0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DesktopUserVariables variables(c.sudoUid, c.sudoUid);
    UseWebsite(servers);
    Route(servers, "/api/launcher/ticket", 200, R"({"ticket":"t"})");
    LogCapture caseLog;
    EXPECT_FALSE(StartGame());
    EXPECT_EQ(caseLog.Lines(),
              (std::vector<std::string>{
                  kUnelevatedLine,
                  "the game is not started: no unelevated token of the desktop user could be "
                  "had, and it is never started elevated from this folder",
                  "could not start the game (error 1)"}));
    EXPECT_EQ(BoardText(),
              u"The game could not be started (error 1). Try Repair files in the settings.");
  }
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(folder.Exists("game-started.txt"));
}
#endif

}  // namespace

namespace {

// "name=address;name=address" of VORAND_TLS_WEBSITES.
std::vector<std::pair<std::string, std::string>> TlsWebsites() {
  std::vector<std::pair<std::string, std::string>> sites;
  const char* text = std::getenv("VORAND_TLS_WEBSITES");
  std::string rest = text ? text : "";
  while (!rest.empty()) {
    // Without a further ";" the item runs to the end of the text, and erase below clips its count,
    // which empties rest and ends the loop.
    const size_t end = std::min(rest.find(';'), rest.size());
    const std::string item = rest.substr(0, end);
    // Only the first "=" separates, so an address may contain more of them. An item without one is
    // skipped.
    const size_t equals = item.find('=');
    if (equals != std::string::npos) sites.emplace_back(item.substr(0, equals), item.substr(equals + 1));
    rest.erase(0, end + 1);
  }
  return sites;
}

}  // namespace

// START GAME over HTTPS, run by the TLS end-to-end test, which makes the host
// trust its test CA for the while and names its websites in
// VORAND_TLS_WEBSITES: "good" answers the ticket kTlsTicket with a certificate
// by that CA; every other one has a certificate that must be refused (another
// name, expired, another CA), so no ticket may come from it.
TEST_F(GameStartTest, OverHttpsOnlyATrustedCertificateGivesATicket) {
  static const std::string kTlsTicket = "tls.Ticket_42";
  const auto sites = TlsWebsites();
  if (sites.empty()) GTEST_SKIP() << "run by the TLS end-to-end test (VORAND_TLS_WEBSITES)";
  InstallClient();
  for (const auto& [name, address] : sites) {
    SCOPED_TRACE(name);
    folder.Write("launcher.cfg", "url=" + address + "\n");
    std::filesystem::remove(folder.Path("game-started.txt"));
    LogCapture caseLog;
    if (name == "good") {
      ASSERT_TRUE(StartGame());
      EXPECT_EQ(ClientRecord(), ExpectedRecord("vorand.bin", "--ticket=" + kTlsTicket + " --build=42"));
      EXPECT_EQ(caseLog.Lines(), StartLines({"game started"}));
      continue;
    }
    EXPECT_FALSE(StartGame());
    const std::vector<std::string> lines = caseLog.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back(), "no start ticket from the website (status 0)");
    const std::string failed = "request " + address + "/api/launcher/ticket failed: ";
    EXPECT_EQ(lines[lines.size() - 2].rfind(failed, 0), 0u) << lines[lines.size() - 2];
    for (const std::string& line : lines) EXPECT_EQ(line.find(kTlsTicket), std::string::npos) << line;
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(folder.Exists("game-started.txt"));
  }
}
