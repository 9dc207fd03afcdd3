/*
 * Checks how the website's status answer reaches the status board, and how the launcher waits
 * while a maintenance is announced. Each test first puts known values on the shared Board, then
 * calls FetchServerStatus or WaitOutMaintenance and reads the Board back. Answers come from a
 * fault server route set up per case, or from a local port where no server is expected. Board and
 * QuitRequested outlive a single test, so the fixture resets them, and Board is only touched under
 * its lock.
 */
#include "update/guard/server_status.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <future>
#include <string>
#include <thread>

#include "base/text.h"
#include "common/fault_route.h"
#include "common/temp_game_folder.h"
#include "common/test_servers.h"
#include "core/status_board.h"
#include "net/http_session.h"

namespace {

using namespace std::chrono_literals;

// The Board fields that one accepted answer replaces together. A default Known stands for no site
// and no maintenance.
struct Known {
  std::u16string site;
  bool active = false;
  // Seconds since the epoch, without a fraction; 0 when no end is announced.
  int64_t end = 0;
  bool operator==(const Known&) const = default;
};

// Copies the fields under one lock, so they belong to the same moment even while a wait runs on
// another thread.
Known BoardState() {
  std::lock_guard<std::mutex> hold(Board.lock);
  return {Board.SiteAddress, Board.MaintenanceActive, Board.MaintenanceEnd};
}

// Also plants the text "before" and a progress of 700, so a later check can tell whether the
// tested code wrote to them.
void SetBoardState(const Known& known) {
  std::lock_guard<std::mutex> hold(Board.lock);
  Board.SiteAddress = known.site;
  Board.MaintenanceActive = known.active;
  Board.MaintenanceEnd = known.end;
  Board.StatusText = u"before";
  Board.Progress = 700;
}

std::u16string BoardText() {
  std::lock_guard<std::mutex> hold(Board.lock);
  return Board.StatusText;
}

class ServerStatusTest : public ::testing::Test {
 protected:
  void SetUp() override { QuitRequested = false; }
  // A quit request left set would end the waits of later tests early.
  void TearDown() override {
    QuitRequested = false;
    SetBoardState({});
  }
  LogCapture log;
};

// A body that parses as JSON replaces the fields even if it is an array: members missing or of the
// wrong type become empty, false or 0. Only a JSON true counts as active, so 1 and "true" do not.
// The end is cut toward zero: 1700000000.9 gives 1700000000 and -7.8 gives -7, not -8.
TEST_F(ServerStatusTest, AcceptedAnswersReplaceAllThreeFieldsAndOthersNone) {
  VORAND_REQUIRE_TEST_SERVERS(servers);
  const Known earlier{u"https://earlier.test", true, 5};
  struct Case {
    const char* name;
    int status;
    std::string body, mode;
    Known expected;
  } cases[] = {
      {"full answer", 200,
       R"({"site":"https://w.test/x","maintenance":{"active":true,"end":1700000000.9}})", "",
       {u"https://w.test/x", true, 1700000000}},
      {"no maintenance, no site", 200, R"({"other":1})", "", {u"", false, 0}},
      {"active as a number", 200, R"({"maintenance":{"active":1,"end":9}})", "", {u"", false, 9}},
      {"active as a string", 200, R"({"maintenance":{"active":"true"}})", "", {u"", false, 0}},
      {"maintenance not an object", 200, R"({"site":"s","maintenance":true})", "",
       {u"s", false, 0}},
      {"end as a string, site as a number", 200,
       R"({"site":5,"maintenance":{"active":true,"end":"99"}})", "", {u"", true, 0}},
      {"negative end", 200, R"({"maintenance":{"active":true,"end":-7.8}})", "",
       {u"", true, -7}},
      {"an array", 200, "[1,2]", "", {u"", false, 0}},
      {"trailing blanks", 200, "{\"site\":\"\xC3\xA9\"} \r\n\t", "", {u"\u00e9", false, 0}},
      {"trailing junk", 200, R"({"site":"x"} y)", "", earlier},
      {"not JSON", 200, "<html>", "", earlier},
      {"empty body", 200, "", "", earlier},
      {"unavailable", 503, "", "status:503", earlier},
      {"not found", 404, "", "status:404", earlier},
  };
  for (const Case& c : cases) {
    const std::string base = FreshRoutePrefix("server-status");
    ASSERT_TRUE(ProgramFaultRoute(servers, base + "/api/launcher", c.status, c.body, c.mode));
    HttpSession website;
    ASSERT_TRUE(website.Open(servers.faultUrl + Utf8ToWide(base)));
    // No field of earlier has its default value, so a field that was reset can be told from one
    // left alone.
    SetBoardState(earlier);
    FetchServerStatus(website);
    const Known got = BoardState();
    EXPECT_EQ(got.site, c.expected.site) << c.name;
    EXPECT_EQ(got.active, c.expected.active) << c.name;
    EXPECT_EQ(got.end, c.expected.end) << c.name;
    EXPECT_EQ(BoardText(), u"before") << c.name;
  }
  // The log spans all cases, so the 503, the 404 and the unreadable bodies wrote no line either.
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(ServerStatusTest, NoServerChangesNothing) {
  HttpSession website;
  ASSERT_TRUE(website.Open(u"http://127.0.0.1:1"));
  SetBoardState({u"https://kept.test", true, 3});
  FetchServerStatus(website);
  EXPECT_EQ(BoardState(), (Known{u"https://kept.test", true, 3}));
}

TEST_F(ServerStatusTest, WithoutMaintenanceTheWaitReturnsAtOnce) {
  HttpSession website;
  ASSERT_TRUE(website.Open(u"http://127.0.0.1:1"));
  // An end without an active maintenance must not start a wait.
  SetBoardState({u"", false, 1700000000});
  WaitOutMaintenance(website);
  EXPECT_EQ(BoardText(), u"before");
  EXPECT_TRUE(log.Lines().empty());
}

// Formats in the machine's own time zone, so the expected text holds wherever the test runs.
std::string LocalClock(int64_t seconds) {
  const std::time_t moment = static_cast<std::time_t>(seconds);
  const std::tm* local = std::localtime(&moment);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", local->tm_hour, local->tm_min);
  return text;
}

TEST_F(ServerStatusTest, TheWaitShowsTheMaintenanceAndEndsSoonAfterQuit) {
  VORAND_REQUIRE_TEST_SERVERS(servers);
  struct Case {
    const char* name;
    std::string answer;
    std::u16string text;
  } cases[] = {
      {"announced end", R"({"maintenance":{"active":true,"end":1700000100.75}})",
       u"Maintenance in progress. The game will be back around " +
           Utf8ToWide(LocalClock(1700000100)) + u"."},
      {"no end", R"({"maintenance":{"active":true}})",
       u"Maintenance in progress. The game will be back soon."},
      {"end 0", R"({"maintenance":{"active":true,"end":0}})",
       u"Maintenance in progress. The game will be back soon."},
      {"end in the past", R"({"maintenance":{"active":true,"end":60}})",
       u"Maintenance in progress. The game will be back around " + Utf8ToWide(LocalClock(60)) +
           u"."},
  };
  for (const Case& c : cases) {
    QuitRequested = false;
    const std::string base = FreshRoutePrefix("server-status");
    ASSERT_TRUE(ProgramFaultRoute(servers, base + "/api/launcher", 200, c.answer));
    HttpSession website;
    ASSERT_TRUE(website.Open(servers.faultUrl + Utf8ToWide(base)));
    SetBoardState({});
    FetchServerStatus(website);
    // From now on the website does not answer: the maintenance stays reported.
    ASSERT_TRUE(ProgramFaultRoute(servers, base + "/api/launcher", 503, "", "status:503"));

    // The session is declared before the future, whose destructor waits for the thread, so the
    // session outlives its use even if a check below returns early.
    auto wait = std::async(std::launch::async, [&website] { WaitOutMaintenance(website); });
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(wait.wait_for(0s), std::future_status::timeout) << c.name;
    EXPECT_EQ(BoardText(), c.text) << c.name;
    {
      std::lock_guard<std::mutex> hold(Board.lock);
      // The wait itself must have brought this down from the planted 700.
      EXPECT_EQ(Board.Progress, 0) << c.name;
    }
    const auto quitAt = std::chrono::steady_clock::now();
    QuitRequested = true;
    // Ten seconds only bounds a hang; the limit for reacting to the quit is the 2 s below.
    ASSERT_EQ(wait.wait_for(10s), std::future_status::ready) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - quitAt, 2s) << c.name;
    EXPECT_TRUE(BoardState().active) << c.name;
    // The first answer, and one more request after the pause ended.
    const std::string requests = FaultServerRequests(servers, base + "/api/launcher");
    // Counts the "path" keys in the recorded requests. Asking repeatedly during the 400 ms would
    // push the count above 2.
    size_t count = 0;
    for (size_t at = requests.find("\"path\""); at != std::string::npos;
         at = requests.find("\"path\"", at + 1))
      ++count;
    EXPECT_EQ(count, 2u) << c.name << requests;
  }
  // One line for each of the four waits.
  EXPECT_EQ(log.Lines(), std::vector<std::string>(4, "maintenance: waiting"));
}

}  // namespace
