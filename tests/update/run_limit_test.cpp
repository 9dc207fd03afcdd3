#include "update/run/run_limit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "common/temp_game_folder.h"
#include "core/status_board.h"
#include "net/http_session.h"
#include "platform/clock.h"
#include "update/guard/server_status.h"

namespace {

const char kLimitLine[] =
    "run limit: the run has gone on for 1 s (runlimit), it stops; the next run resumes where "
    "it stopped";

class RunLimitTest : public ::testing::Test {
 protected:
  void TearDown() override {
    QuitRequested = false;  // never cleared in the launcher; tests share the process
    std::lock_guard<std::mutex> hold(Board.lock);
    Board.MaintenanceActive = false;
  }
  LogCapture log;
};

// A maintenance that never ends: the wait keeps its own rules (the website is
// asked again only after 30 s) and the bound still ends it.
bool WaitOutEndlessMaintenance() {
  {
    std::lock_guard<std::mutex> hold(Board.lock);
    Board.MaintenanceActive = true;
  }
  HttpSession website;  // never asked within the bound
  WaitOutMaintenance(website);
  return false;
}

TEST_F(RunLimitTest, TheBoundStopsAWaitingRunAndNothingElse) {
  struct Case {
    const char* name;
    int64_t seconds;
    bool (*run)();
    bool ok, reached;
    double atLeast, below;  // seconds the call takes
  } cases[] = {
      {"endless maintenance, bound of 1 s", 1, WaitOutEndlessMaintenance, false, true, 0.9, 3},
      {"a run that ends long before its bound: the watch ends with it", 3600,
       [] { return true; }, true, false, 0, 1},
      {"a run that fails before its bound is not the bound's", 3600, [] { return false; }, false,
       false, 0, 1},
      {"no bound (0): a run of 1.5 s is not stopped", 0,
       [] {
         plat::SleepMs(1500);
         return !QuitRequested.load();
       },
       true, false, 1.4, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QuitRequested = false;
    const size_t linesBefore = log.Lines().size();
    const auto begun = std::chrono::steady_clock::now();
    const LimitedRunEnd end = RunWithinLimit(c.seconds, c.run);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    EXPECT_EQ(end.ok, c.ok);
    EXPECT_EQ(end.limitReached, c.reached);
    EXPECT_EQ(QuitRequested.load(), c.reached);
    EXPECT_GE(took, c.atLeast);
    EXPECT_LT(took, c.below);
    const std::vector<std::string> lines = log.Lines();
    const std::vector<std::string> added(lines.begin() + linesBefore, lines.end());
    if (c.reached) {
      // The wait's last look at the website after the stop may add a line.
      ASSERT_GE(added.size(), 2u);
      EXPECT_EQ(added[0], "maintenance: waiting");
      EXPECT_EQ(added[1], kLimitLine);
    } else {
      for (const std::string& line : added) EXPECT_EQ(line.find("run limit"), std::string::npos);
    }
  }
}

}  // namespace
