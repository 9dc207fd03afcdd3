/*
 * Drives pausing and resuming of an update through clicks, keys and ticks, with a fake in place of
 * the services that start workers and the game. A press sets PauseRequested and moves the state to
 * Stopping; a tick after the run has ended settles it as Paused, as Off or as a new run. The board
 * lies outside the window state, so the tests set it by hand to play the run's part. The last
 * tests check which taskbar calls follow from a sequence of states.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "recording_canvas_support.h"
#include "ui/accessible_items.h"
#include "ui/keyboard_focus.h"
#include "ui/launcher_screen.h"
#include "ui/pause_control.h"
#include "ui/taskbar_progress.h"
#include "ui_fixture_support.h"

namespace {

constexpr int kPauseX = 90, kPauseY = 499;   // the middle of the pause button at scale 1
constexpr int kStartX = 700, kStartY = 456;  // the middle of START GAME

// The main screen while an update downloads, painted as the window paints it.
class PauseTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    Downloading();
  }
  // Leaves a board at 400 per mille that can be paused, and paints it, since a click is resolved
  // against the regions that the last paint stored in state.
  void Downloading() {
    SetBoard(true, false, 400, u"Downloading...");
    SetPausable(true);
    Paint();
  }
  // The stopped run has ended as a stopped run does: not busy, not succeeded.
  void RunEnds(bool succeeded = false) {
    // Neither PauseRequested nor state.pause is touched here, and nothing is painted: the next
    // Tick has to notice that the run has ended.
    SetBoard(false, succeeded, 400, u"Downloading...");
    SetPausable(false);
  }
  void Paint() {
    // The drawing is thrown away; what counts is the regions it leaves in state.
    RecordingCanvas canvas;
    PaintWindow(canvas, 860, 540, 1, nullptr, state);
  }
  UiContext Context() { return UiContext{state, 1, fake.services}; }
  void Click(int x, int y) {
    UiContext ctx = Context();
    OnButtonDown(ctx, x, y);
    OnButtonUp(ctx, x, y);
    Paint();
  }
  void Tick() {
    UiContext ctx = Context();
    OnPauseTick(ctx);
    Paint();
  }
  bool Registered(int32_t action) const {
    return std::any_of(state.regions.begin(), state.regions.end(),
                       [&](const HitRegion& r) { return r.action == action; });
  }
  // The result points into items, which the next call replaces, so use it before looking up
  // another action.
  const AccessibleItem* Item(int32_t action) {
    items = AccessibleItems(state, 1);
    for (const AccessibleItem& item : items)
      if (item.action == action) return &item;
    return nullptr;
  }

  WindowState state;
  FakeServices fake;
  std::vector<AccessibleItem> items;
};

TEST_F(PauseTest, TheButtonShowsOnlyWhileTheRunChecksOrDownloadsOrIsPaused) {
  // The pause step outranks the board: on the same idle board, Off hides the button and Paused
  // shows Resume. A starting game hides it even though the run could be paused.
  struct Case {
    const char* what;
    bool busy, pausable, gameStarting;
    PauseStep pause;
    PauseButton expected;
  } cases[] = {
      {"checking or downloading", true, true, false, PauseStep::Off, PauseButton::Pause},
      {"connecting, or the launcher's own update", true, false, false, PauseStep::Off,
       PauseButton::Hidden},
      {"the run has ended", false, false, false, PauseStep::Off, PauseButton::Hidden},
      {"START GAME's requests run", true, true, true, PauseStep::Off, PauseButton::Hidden},
      {"the stopped run still ends", true, true, false, PauseStep::Stopping, PauseButton::Resume},
      {"paused", false, false, false, PauseStep::Paused, PauseButton::Resume},
  };
  for (const Case& c : cases) {
    SetBoard(c.busy, false);
    SetPausable(c.pausable);
    // A new state drops the regions and the pause step of the row before; the board set above is
    // not part of it.
    state = WindowState{};
    state.gameStarting = c.gameStarting;
    state.pause = c.pause;
    EXPECT_EQ(PauseButtonFor(state), c.expected) << c.what;
    Paint();
    EXPECT_EQ(Registered(UiAction::PauseResume), c.expected != PauseButton::Hidden) << c.what;
  }
}

TEST_F(PauseTest, PauseStopsTheRunAndResumeStartsANewOneOnceItHasEnded) {
  Click(kPauseX, kPauseY);
  EXPECT_TRUE(PauseRequested.load());
  EXPECT_EQ(state.pause, PauseStep::Stopping);
  EXPECT_EQ(BoardText(), LocalText(Text::UpdatePaused));
  EXPECT_EQ(PauseButtonFor(state), PauseButton::Resume);

  Tick();  // the run is still ending: nothing changes
  EXPECT_EQ(state.pause, PauseStep::Stopping);
  EXPECT_TRUE(PauseRequested.load());

  RunEnds();
  // The stopping run may still write to the board after the pause, so the tick must put the paused
  // text back.
  SetStatus(u"what the stopping run wrote last", -1);
  Tick();
  EXPECT_EQ(state.pause, PauseStep::Paused);
  EXPECT_FALSE(PauseRequested.load());  // the resuming run must not stop at once
  EXPECT_EQ(BoardText(), LocalText(Text::UpdatePaused));
  EXPECT_EQ(fake.workerStarts, 0);
  const AccessibleItem* button = Item(UiAction::PauseResume);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->name, LocalText(Text::Resume));

  Click(kPauseX, kPauseY);
  EXPECT_EQ(state.pause, PauseStep::Off);
  EXPECT_EQ(fake.workerStarts, 1);
  EXPECT_FALSE(fake.lastRepair);
}

TEST_F(PauseTest, StartGameStaysOffWhilePausedEvenAfterASucceededRunSaysOtherwise) {
  Click(kPauseX, kPauseY);
  RunEnds();
  Tick();
  // A board that says ready (a stale flag) does not let the game start while paused.
  SetBoard(false, true, 1000);
  // The board changed without a repaint, so this click is resolved on the regions painted while
  // paused. Enter, below, takes the keyboard's way and must be refused too.
  Click(kStartX, kStartY);
  EXPECT_EQ(fake.startGame, 0);
  UiContext ctx = Context();
  OnKeyDown(ctx, UiKey::Enter);
  EXPECT_EQ(fake.startGame, 0);
  const AccessibleItem* start = Item(UiAction::StartGame);
  ASSERT_NE(start, nullptr);
  EXPECT_TRUE(start->disabled);
}

// The second click takes the pause back but starts nothing while the old run is busy. The wish is
// kept until a tick finds the board idle, which then clears PauseRequested and starts one worker.
TEST_F(PauseTest, ResumePressedWhileTheRunStillEndsStartsTheNewRunAtItsEnd) {
  Click(kPauseX, kPauseY);
  Click(kPauseX, kPauseY);  // Resume, before the run has ended
  EXPECT_EQ(PauseButtonFor(state), PauseButton::Pause);
  EXPECT_EQ(fake.workerStarts, 0);
  RunEnds();
  Tick();
  EXPECT_EQ(state.pause, PauseStep::Off);
  EXPECT_FALSE(PauseRequested.load());
  EXPECT_EQ(fake.workerStarts, 1);
}

TEST_F(PauseTest, ARunThatFinishedBeforeItSawThePauseLeavesTheGameReady) {
  Click(kPauseX, kPauseY);
  // Success wins over the pause: the tick goes to Off instead of Paused, keeps the run's own text
  // and starts no worker.
  RunEnds(true);
  SetStatus(LocalText(Text::UpToDate), 1000);
  Tick();
  EXPECT_EQ(state.pause, PauseStep::Off);
  EXPECT_FALSE(PauseRequested.load());
  EXPECT_EQ(BoardText(), LocalText(Text::UpToDate));
  EXPECT_EQ(fake.workerStarts, 0);
  Click(kStartX, kStartY);
  EXPECT_EQ(fake.startGame, 1);
}

TEST_F(PauseTest, APausedRepairResumesAsARepairAndARepairEndsAPause) {
  // Marks the current run as a repair. The mark must survive the pause, so that Resume asks for a
  // repair again.
  state.runRepairs = true;
  Click(kPauseX, kPauseY);
  RunEnds();
  Tick();
  Click(kPauseX, kPauseY);
  EXPECT_TRUE(fake.lastRepair);

  // Paused again, then the panel's repair instead of resume.
  Downloading();
  state.runRepairs = false;
  Click(kPauseX, kPauseY);
  RunEnds();
  Tick();
  UiContext ctx = Context();
  RunAction(ctx, UiAction::RepairFiles);
  EXPECT_EQ(state.pause, PauseStep::Off);
  EXPECT_TRUE(fake.lastRepair);
  EXPECT_EQ(fake.workerStarts, 2);
}

TEST_F(PauseTest, TheKeyboardReachesTheButtonBeforeStartGameAndPressesIt) {
  const std::vector<FocusControl> order = FocusOrder(state.regions, false);
  ASSERT_GE(order.size(), 2u);
  EXPECT_EQ(order[order.size() - 2].action, UiAction::PauseResume);
  EXPECT_EQ(order.back().action, UiAction::StartGame);
  UiContext ctx = Context();
  // The four title bar buttons come first, so the fifth Tab lands on the pause button, one stop
  // before START GAME.
  for (int i = 0; i < 5; ++i) OnKeyDown(ctx, UiKey::Tab);
  EXPECT_EQ(state.focusAction, UiAction::PauseResume);
  OnKeyDown(ctx, UiKey::Space);
  EXPECT_TRUE(PauseRequested.load());
  Paint();
  const AccessibleItem* button = Item(UiAction::PauseResume);
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(button->focused);
  EXPECT_EQ(button->role, AccessibleRole::PushButton);
  EXPECT_EQ(button->name, LocalText(Text::Resume));
}

TEST_F(PauseTest, UnderTheOpenPanelTheButtonTakesNoClickAndIsNotRead) {
  UiContext ctx = Context();
  RunAction(ctx, UiAction::OpenSettings);
  Paint();
  // The point 90, 499 lies outside the panel, which begins at x 110 and ends at y 488: an open
  // panel shuts off the button even where it does not cover it.
  EXPECT_NE(HitTest(state.regions, true, kPauseX, kPauseY), UiAction::PauseResume);
  EXPECT_EQ(Item(UiAction::PauseResume), nullptr);
  EXPECT_FALSE(PauseRequested.load());
}

TEST_F(PauseTest, TheTaskbarShowsTheRunsProgressThePauseAndNothingOnceDone) {
  EXPECT_EQ(TaskbarShowFor(state).state, TaskbarState::Normal);
  EXPECT_EQ(TaskbarShowFor(state).perMille, 400);
  Click(kPauseX, kPauseY);
  EXPECT_EQ(TaskbarShowFor(state).state, TaskbarState::Paused);
  RunEnds();
  Tick();
  EXPECT_EQ(TaskbarShowFor(state).state, TaskbarState::Paused);
  EXPECT_EQ(TaskbarShowFor(state).perMille, 400);
  EXPECT_FALSE(GameReadyFor(state));
  // Resume sets the pause to Off, so the finished board that follows is read as done and not as
  // paused.
  Click(kPauseX, kPauseY);
  SetBoard(false, true, 1000);
  EXPECT_EQ(TaskbarShowFor(state).state, TaskbarState::None);
  EXPECT_TRUE(GameReadyFor(state));
}

TEST(TaskbarCalls, OnlyWhatChangedIsSentAndTheReadyGameFlashesOnceBehindOtherWindows) {
  using S = TaskbarState;
  struct Step {
    S state;
    int32_t perMille;
    bool ready, inFront;
    bool setState, setValue, flash;
  } steps[] = {
      {S::Normal, 0, false, true, true, true, false},      // the first tick sends all
      {S::Normal, 0, false, true, false, false, false},    // nothing moved
      {S::Normal, 250, false, false, false, true, false},  // the bar moved
      {S::Paused, 250, false, false, true, true, false},   // paused: the state and its value
      {S::Normal, 250, false, false, true, true, false},   // resumed
      {S::None, 1000, true, false, true, false, true},     // done behind others: flash
      {S::None, 1000, true, false, false, false, false},   // once
  };
  // One memory runs through all rows, so their order matters. Going to Paused and back sends the
  // value again although it stays at 250, while None is sent without a value although the number
  // moved to 1000.
  TaskbarMemory memory;
  int number = 0;
  for (const Step& s : steps) {
    const TaskbarCalls calls = NextTaskbarCalls(memory, {s.state, s.perMille}, s.ready, s.inFront);
    EXPECT_EQ(calls.setState, s.setState) << "step " << number;
    EXPECT_EQ(calls.setValue, s.setValue) << "step " << number;
    EXPECT_EQ(calls.flash, s.flash) << "step " << number;
    ++number;
  }
}

TEST(TaskbarCalls, NoFlashInFrontNorAtTheFirstTickAndAllAgainAfterTheTaskbarCameBack) {
  TaskbarMemory inFront;
  // Records a game that is not ready yet, so the next call sees it become ready; the window being
  // in front is what holds the flash back.
  NextTaskbarCalls(inFront, {TaskbarState::Normal, 900}, false, true);
  EXPECT_FALSE(NextTaskbarCalls(inFront, {TaskbarState::None, 0}, true, true).flash);

  TaskbarMemory fresh;
  // A fresh memory has no earlier tick to compare with, so a game that is ready from the start
  // does not count as news.
  EXPECT_FALSE(NextTaskbarCalls(fresh, {TaskbarState::None, 0}, true, false).flash);

  TaskbarMemory memory;
  NextTaskbarCalls(memory, {TaskbarState::Normal, 500}, false, true);
  // Without this the repeated state and value would send nothing, as in the second step of the
  // table above.
  Forget(memory);
  const TaskbarCalls again = NextTaskbarCalls(memory, {TaskbarState::Normal, 500}, false, true);
  EXPECT_TRUE(again.setState);
  EXPECT_TRUE(again.setValue);
}

}  // namespace
