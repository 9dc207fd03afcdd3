// The status board: the status line setter, the timer's change check and the
// worker thread's run flags.
#include "core/status_board.h"

#include <gtest/gtest.h>

#include "common/temp_game_folder.h"
#include "core/process_values.h"
#include "update/run/update_worker.h"

namespace {

void ResetBoard() {
  std::lock_guard<std::mutex> hold(Board.lock);
  Board.StatusText = u"Starting...";
  Board.Progress = 0;
  Board.RunSucceeded = false;
  Board.RunBusy = true;
  Board.RestartRequested = false;
}

struct BoardState {
  std::u16string text;
  int32_t progress;
  bool busy, succeeded;
};

BoardState Read() {
  std::lock_guard<std::mutex> hold(Board.lock);
  return {Board.StatusText, Board.Progress, Board.RunBusy, Board.RunSucceeded};
}

class StatusBoardTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetBoard(); }
  void TearDown() override {
    JoinWorker();
    ResetBoard();
  }
};

TEST_F(StatusBoardTest, NegativeProgressLeavesTheBar) {
  struct Step {
    const char16_t* text;
    int32_t progress;
    int32_t barAfter;
  } steps[] = {
      {u"Checking", 400, 400}, {u"Still checking", -1, 400}, {u"Other", -7, 400},
      {u"Restart", 0, 0},      {u"Full", 1000, 1000},
  };
  for (const Step& s : steps) {
    SetStatus(s.text, s.progress);
    BoardState state = Read();
    EXPECT_EQ(state.text, s.text);
    EXPECT_EQ(state.progress, s.barAfter);
  }
}

TEST_F(StatusBoardTest, TimerRepaintsOnlyWhatChangedSinceItsLastTick) {
  StatusTimerCopies copies;  // empty text, 0, 0: the board's "Starting..." and busy differ
  EXPECT_TRUE(CheckStatusBoard(copies).repaint);
  EXPECT_EQ(copies.text, u"Starting...");
  EXPECT_EQ(copies.flags, 2);
  EXPECT_FALSE(CheckStatusBoard(copies).repaint);

  // Two writes between ticks: one repaint, showing the second.
  SetStatus(u"first", -1);
  SetStatus(u"second", -1);
  EXPECT_TRUE(CheckStatusBoard(copies).repaint);
  EXPECT_EQ(copies.text, u"second");
  EXPECT_FALSE(CheckStatusBoard(copies).repaint);

  SetStatus(u"second", -1);  // same text again
  EXPECT_FALSE(CheckStatusBoard(copies).repaint);
  SetStatus(u"secone", -1);  // same length, one unit differs
  EXPECT_TRUE(CheckStatusBoard(copies).repaint);
  SetStatus(u"secone", 10);
  EXPECT_TRUE(CheckStatusBoard(copies).repaint);
  EXPECT_EQ(copies.progress, 10);

  {
    std::lock_guard<std::mutex> hold(Board.lock);
    Board.RunBusy = false;
    Board.RunSucceeded = true;
  }
  EXPECT_TRUE(CheckStatusBoard(copies).repaint);
  EXPECT_EQ(copies.flags, 1);
}

TEST_F(StatusBoardTest, RestartRequestIsTakenOnce) {
  StatusTimerCopies copies;
  EXPECT_FALSE(CheckStatusBoard(copies).restart);
  {
    std::lock_guard<std::mutex> hold(Board.lock);
    Board.RestartRequested = true;
  }
  EXPECT_TRUE(CheckStatusBoard(copies).restart);
  EXPECT_FALSE(CheckStatusBoard(copies).restart);
  std::lock_guard<std::mutex> hold(Board.lock);
  EXPECT_FALSE(Board.RestartRequested);
}

// A game folder whose servers refuse every connection: the run has no file
// list and ends at once, successful only when the game client is there.
class WorkerTest : public StatusBoardTest {
 protected:
  void SetUp() override {
    StatusBoardTest::SetUp();
    folder_.Write("launcher.cfg", "url=http://127.0.0.1:1\npatch=http://127.0.0.1:1\n");
  }
  TempGameFolder folder_;
};

TEST_F(WorkerTest, RunResultLandsOnTheBoard) {
  struct Case {
    bool gameClientPresent;
    bool succeeded;
  } cases[] = {{false, false}, {true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gameClientPresent);
    if (c.gameClientPresent) folder_.Write("vorand.bin", "client");
    StartWorker(false);
    JoinWorker();
    BoardState state = Read();
    EXPECT_FALSE(state.busy);
    EXPECT_EQ(state.succeeded, c.succeeded);
  }
}

TEST_F(WorkerTest, NewRunAfterAFinishedOneIsBusyAtOnce) {
  folder_.Write("vorand.bin", "client");
  StartWorker(false);
  JoinWorker();
  ASSERT_TRUE(Read().succeeded);

  // As "Repair files" does: the finished worker is joined, and the board says
  // busy before the call returns, so START GAME is refused meanwhile.
  StartWorker(true);
  BoardState during = Read();
  EXPECT_TRUE(during.busy);
  EXPECT_FALSE(during.succeeded);
  JoinWorker();
  EXPECT_TRUE(Read().succeeded);
  JoinWorker();  // a second join has nothing to wait for
}

}  // namespace
