/*
 * Checks the window's input handling against expected results, with a recording canvas in place of
 * a screen and counting services in place of the website, game, files and worker. A paint leaves
 * hit regions in WindowState; pointer, key and tick handlers then act through a UiContext, and the
 * tests read back the state, Settings, the status board, the service counts and the returned
 * UiResponse. Regions describe the last paint, so a test that changes the scale or the panel
 * paints again before it sends a pointer event that depends on them. Starting the game and saving
 * are two-step: an action begins the work and a later tick takes its outcome. Settings, Board and
 * UiLanguage are process-wide, so the fixture resets them per test and table loops set again what
 * their cases depend on.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "recording_canvas_support.h"
#include "ui/launcher_screen.h"
#include "ui/window_input.h"
#include "ui_fixture_support.h"

namespace {

TEST(HitTest, TopmostRegionWithLeftAndTopEdgesInside) {
  // Order matters here: a later region lies above an earlier one, as with painting. The overlap of
  // the two arrows starts at 15,15, and the region at 10 with size 20 covers 10 to 29, so 14
  // belongs to the first arrow only.
  const HitRegions regions = {
      {0, 0, 100, 100, UiAction::PanelBackground},
      {10, 10, 20, 20, UiAction::ResolutionPrev},
      {15, 15, 20, 20, UiAction::ResolutionNext},
      {200, 0, 10, 10, UiAction::OpenSettings},
      {300, 0, 10, 10, UiAction::Website},
  };
  struct Case {
    int x, y;
    bool panelOpen;
    int32_t expected;
  } cases[] = {
      {10, 10, false, UiAction::ResolutionPrev},  // top-left corner is inside
      {14, 14, false, UiAction::ResolutionPrev},
      {15, 15, false, UiAction::ResolutionNext},  // the later region lies on top
      {34, 34, false, UiAction::ResolutionNext},
      {35, 35, false, UiAction::PanelBackground},  // right and bottom edges are outside
      {99, 99, false, UiAction::PanelBackground},
      {100, 50, false, UiAction::None},
      {-1, 5, false, UiAction::None},
      {205, 5, false, UiAction::OpenSettings},
      {205, 5, true, UiAction::None},  // the gear is passed over while the panel is open
      {305, 5, true, UiAction::Website},
  };
  // A region covers its left edge up to, but not including, left plus width. The second arrow
  // starts at 15 and is 20 wide, so 34 is its last pixel and 35 falls to the background behind it.
  for (const Case& c : cases) {
    EXPECT_EQ(HitTest(regions, c.panelOpen, c.x, c.y), c.expected)
        << c.x << "," << c.y << " panel " << c.panelOpen;
  }
}

// An open panel makes the test skip the StartGame region instead of ending the search there. Two
// identical boxes show the difference: the upper one answers while the panel is closed, the lower
// one once it is open.
TEST(HitTest, StartGameUnderTheOpenPanelFallsThroughToWhatLiesBeneath) {
  const HitRegions regions = {
      {0, 0, 50, 50, UiAction::Website},
      {0, 0, 50, 50, UiAction::StartGame},
  };
  EXPECT_EQ(HitTest(regions, false, 10, 10), UiAction::StartGame);
  EXPECT_EQ(HitTest(regions, true, 10, 10), UiAction::Website);
  // With no regions at all, as before a first paint, every point must give None rather than read
  // past an empty list.
  EXPECT_EQ(HitTest({}, false, 0, 0), UiAction::None);
}

// The window as the player sees it: regions come from a real paint.
class WindowInputTest : public UiTest {
 protected:
  // Lays the window out at 860 by 540 logical units times the scale and leaves the resulting
  // regions in state. Call it after changing panelOpen or the scale, or the next pointer event is
  // judged against the old layout.
  void Paint(float scale) {
    RecordingCanvas canvas;
    PaintWindow(canvas, 860 * scale, 540 * scale, scale, nullptr, state);
  }
  // Binds the handlers to the fixture's own state and fake. Tests that need fresh counts for each
  // case build a UiContext around a local FakeServices instead, and then fake stays untouched.
  UiContext Context(float scale) { return UiContext{state, scale, fake.services}; }
  // One full click: press, release at the same or another point, repaint.
  UiResponse Click(float scale, int x, int y) { return Drag(scale, x, y, x, y); }
  // Takes device pixels, not logical units. The paint between press and release matters because
  // the press can change what is shown, for example by closing the panel, and the release must
  // meet the new regions. Only the release's response is returned; a test that needs the press's
  // response calls OnButtonDown itself.
  UiResponse Drag(float scale, int x0, int y0, int x1, int y1) {
    UiContext ctx = Context(scale);
    OnButtonDown(ctx, x0, y0);
    Paint(scale);
    UiResponse r = OnButtonUp(ctx, x1, y1);
    Paint(scale);
    return r;
  }

  // Survives from one table case to the next within a test, so flags such as panelOpen and
  // gameStarting must be set again by a loop that depends on them.
  WindowState state;
  // Its service lambdas hold the address of this object, so it has to be used in place: a copy
  // would go on counting in the original.
  FakeServices fake;
};

// The boundaries scale with the window: the title bar ends at 44 logical units and the picture at
// 400, which at scale 1.5 gives 66 and 600 device pixels. The cases sit on both sides of these
// limits, and buttons inside the title bar are excluded.
TEST_F(WindowInputTest, DragAreasAreEmptyTitleBarAlwaysAndEmptyPictureOnlyWithPanelClosed) {
  struct Case {
    float scale;
    bool panelOpen;
    int x, y;
    bool drag;
  } cases[] = {
      {1.0f, false, 400, 20, true},    // empty title bar
      {1.0f, true, 400, 20, true},
      {1.0f, false, 20, 20, false},    // globe button
      {1.0f, false, 400, 200, true},   // empty picture
      {1.0f, true, 50, 200, false},    // dimmed area around the panel
      {1.0f, true, 400, 200, false},   // the panel itself (its own region)
      {1.0f, false, 400, 399, true},
      {1.0f, false, 400, 400, false},  // the status area below the picture
      {1.0f, false, 700, 450, false},  // START GAME
      {1.5f, false, 600, 65, true},    // 65 < 66, the scaled title bar
      {1.5f, true, 50, 66, false},
      {1.5f, false, 600, 599, true},
      {1.5f, false, 600, 600, false},
      {1.5f, false, 1230, 30, false},  // close button at 816 * 1.5
  };
  for (const Case& c : cases) {
    state.panelOpen = c.panelOpen;
    // Painted for each case because both the button regions and their device coordinates depend on
    // the scale and on the panel.
    Paint(c.scale);
    EXPECT_EQ(IsDragArea(state, c.scale, c.x, c.y), c.drag)
        << c.x << "," << c.y << " scale " << c.scale << " panel " << c.panelOpen;
  }
}

// The usable track runs from 574 to 718 logical, 861 to 1077 at scale 1.5. Position 969 is
// halfway, which gives 50 of 100 for music and 2.5 of 5 for effects, rounded to 3. At scale 1, 588
// gives 14 / 144 * 5 = 0.49 and so 0, while 601 gives 0.94 and so 1.
TEST_F(WindowInputTest, SliderMapsTheTrackToTheVolumeAndClampsAtTheEnds) {
  struct Case {
    float scale;
    int32_t slider;
    int x;
    int32_t volume;
  } cases[] = {
      {1.5f, UiAction::MusicSlider, 861, 0},   {1.5f, UiAction::MusicSlider, 700, 0},
      {1.5f, UiAction::MusicSlider, 969, 50},  {1.5f, UiAction::MusicSlider, 1077, 100},
      {1.5f, UiAction::MusicSlider, 1500, 100}, {1.5f, UiAction::EffectsSlider, 969, 3},
      {1.0f, UiAction::MusicSlider, 574, 0},   {1.0f, UiAction::MusicSlider, 575, 1},
      {1.0f, UiAction::EffectsSlider, 718, 5}, {1.0f, UiAction::EffectsSlider, 601, 1},
      {1.0f, UiAction::EffectsSlider, 588, 0},
  };
  for (const Case& c : cases) {
    // -7 lies outside both volume ranges, so a field that still holds it was not written, and a
    // result of 0 cannot be mistaken for an untouched value.
    Settings.musicVolume = -7;
    Settings.effectsVolume = -7;
    // DragSlider picks the volume to change from pressedAction, not from what lies under the
    // pointer. That is why no paint is needed here.
    state.pressedAction = c.slider;
    UiContext ctx = Context(c.scale);
    DragSlider(ctx, c.x);
    const int32_t got =
        c.slider == UiAction::MusicSlider ? Settings.musicVolume : Settings.effectsVolume;
    const int32_t other =
        c.slider == UiAction::MusicSlider ? Settings.effectsVolume : Settings.musicVolume;
    EXPECT_EQ(got, c.volume) << "x " << c.x << " scale " << c.scale;
    EXPECT_EQ(other, -7) << "only the dragged slider changes";
  }
}

TEST_F(WindowInputTest, SettingActionsEditTheSettingsInMemory) {
  using Edit = std::function<void(GameSettings&)>;
  using Check = std::function<int32_t(const GameSettings&)>;
  // Each Check reads one field as an int32_t, so booleans, indexes and rates can share one table
  // and one comparison.
  const Check resolution = [](const GameSettings& s) { return s.resolutionIndex; };
  const Check windowed = [](const GameSettings& s) { return int32_t(s.windowed); };
  const Check cursor = [](const GameSettings& s) { return int32_t(s.softwareCursor); };
  const Check shadows = [](const GameSettings& s) { return s.shadowLevel; };
  const Check distance = [](const GameSettings& s) { return s.viewDistance; };
  const Check language = [](const GameSettings& s) { return s.languageIndex; };
  const Check font = [](const GameSettings& s) { return s.largeFont; };
  const Check rate = [](const GameSettings& s) { return int32_t(s.maxRateKiB); };
  // The table pins three kinds of edge: resolution and language wrap around, shadows and view
  // distance stop at their ends, and two-way values toggle with either arrow. Empty lists must
  // leave the index at 0, where wrapping by the list's size would divide by zero. A speed limit
  // between two steps moves to the next step in the chosen direction: 3000 goes up to 5120 or down
  // to 2048.
  struct Case {
    const char* name;
    int32_t action;
    Edit setup;
    Check field;
    int32_t expected;
  } cases[] = {
      {"left from the first mode gives the last", 6, [](auto& s) { s.resolutionIndex = 0; }, resolution, 4},
      {"right from the last mode gives the first", 7, [](auto& s) { s.resolutionIndex = 4; }, resolution, 0},
      {"left one mode", 6, [](auto& s) { s.resolutionIndex = 3; }, resolution, 2},
      {"no modes", 7, [](auto& s) { s.resolutions.clear(); s.resolutionIndex = 0; }, resolution, 0},
      {"mode left toggles", 8, [](auto& s) { s.windowed = false; }, windowed, 1},
      {"mode right toggles", 9, [](auto& s) { s.windowed = true; }, windowed, 0},
      {"software cursor toggles", 10, [](auto& s) { s.softwareCursor = true; }, cursor, 0},
      {"shadows stay at Off", 11, [](auto& s) { s.shadowLevel = 0; }, shadows, 0},
      {"shadows down", 11, [](auto& s) { s.shadowLevel = 3; }, shadows, 2},
      {"shadows stay at Ultra", 12, [](auto& s) { s.shadowLevel = 5; }, shadows, 5},
      {"shadows up", 12, [](auto& s) { s.shadowLevel = 4; }, shadows, 5},
      {"distance stays at Near", 13, [](auto& s) { s.viewDistance = 1; }, distance, 1},
      {"distance down", 13, [](auto& s) { s.viewDistance = 3; }, distance, 2},
      {"distance stays at Far", 14, [](auto& s) { s.viewDistance = 3; }, distance, 3},
      {"distance up", 14, [](auto& s) { s.viewDistance = 1; }, distance, 2},
      {"language left wraps", 17, [](auto& s) { s.languageIndex = 0; }, language, 2},
      {"language right wraps", 18, [](auto& s) { s.languageIndex = 2; }, language, 0},
      {"no languages, left", 17, [](auto& s) { s.languages.clear(); s.languageIndex = 0; }, language, 0},
      {"no languages, right", 18, [](auto& s) { s.languages.clear(); s.languageIndex = 0; }, language, 0},
      {"font left toggles", 19, [](auto& s) { s.largeFont = 0; }, font, 1},
      {"font right toggles", 20, [](auto& s) { s.largeFont = 1; }, font, 0},
      {"speed limit up from Off", UiAction::RateNext, [](auto& s) { s.maxRateKiB = 0; }, rate, 1024},
      {"speed limit down to Off", UiAction::RatePrev, [](auto& s) { s.maxRateKiB = 1024; }, rate, 0},
      {"speed limit stays at Off", UiAction::RatePrev, [](auto& s) { s.maxRateKiB = 0; }, rate, 0},
      {"speed limit stays at 50 MB/s", UiAction::RateNext, [](auto& s) { s.maxRateKiB = 51200; }, rate, 51200},
      {"an operator's 3000 KiB/s up", UiAction::RateNext, [](auto& s) { s.maxRateKiB = 3000; }, rate, 5120},
      {"an operator's 3000 KiB/s down", UiAction::RatePrev, [](auto& s) { s.maxRateKiB = 3000; }, rate, 2048},
      {"music slider runs nothing", 15, [](auto& s) {}, [](const GameSettings& s) { return s.musicVolume; }, 37},
      {"effects slider runs nothing", 16, [](auto& s) {}, [](const GameSettings& s) { return s.effectsVolume; }, 0},
  };
  for (const Case& c : cases) {
    // Each case starts from the full sample, since some setups clear a whole list and the next
    // case would otherwise inherit it.
    Settings = SampleSettings();
    c.setup(Settings);
    state.panelOpen = true;
    UiContext ctx = Context(1.0f);
    const UiResponse r = RunAction(ctx, c.action);
    EXPECT_EQ(c.field(Settings), c.expected) << c.name;
    // A repaint is asked for even when the value was already at its limit or the action is a
    // slider's, so callers cannot read invalidate as proof of a change.
    EXPECT_TRUE(r.invalidate) << c.name;
    EXPECT_EQ(r.command, WindowCommand::None) << c.name;
    EXPECT_TRUE(state.panelOpen) << c.name << ": edits keep the panel open";
  }
  // These counts add up over all the cases, so one zero check shows that no edit loaded, saved,
  // opened the website or started a run or the game.
  EXPECT_EQ(fake.website + fake.startGame + fake.load + fake.save + fake.workerStarts, 0);
}

TEST_F(WindowInputTest, WindowActionsReachTheirServices) {
  // Two rows mark the limits: Close asks for no repaint because the window is about to go, and the
  // unknown action 99 does nothing beyond a repaint. Repair closes the panel as it starts the
  // worker, while a press on the panel's background leaves it open.
  struct Case {
    int32_t action;
    bool panelBefore;
    bool panelAfter;
    bool invalidate;
    WindowCommand command;
    int website, load, workerStarts;
  } cases[] = {
      {UiAction::Website, false, false, true, WindowCommand::None, 1, 0, 0},
      {UiAction::OpenSettings, false, true, true, WindowCommand::None, 0, 1, 0},
      {UiAction::Minimise, false, false, true, WindowCommand::Minimise, 0, 0, 0},
      {UiAction::Close, false, false, false, WindowCommand::Destroy, 0, 0, 0},
      {UiAction::RepairFiles, true, false, true, WindowCommand::None, 0, 0, 1},
      {UiAction::Cancel, true, false, true, WindowCommand::None, 0, 0, 0},
      {UiAction::PanelBackground, true, true, true, WindowCommand::None, 0, 0, 0},
      {99, false, false, true, WindowCommand::None, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Fresh counts per case let the table state absolute numbers instead of running totals.
    FakeServices counts;
    state.panelOpen = c.panelBefore;
    UiContext ctx{state, 1.0f, counts.services};
    const UiResponse r = RunAction(ctx, c.action);
    EXPECT_EQ(state.panelOpen, c.panelAfter) << c.action;
    EXPECT_EQ(r.invalidate, c.invalidate) << c.action;
    EXPECT_EQ(r.command, c.command) << c.action;
    EXPECT_EQ(counts.website, c.website) << c.action;
    EXPECT_EQ(counts.load, c.load) << c.action;
    EXPECT_EQ(counts.workerStarts, c.workerStarts) << c.action;
    if (c.workerStarts) {
      EXPECT_TRUE(counts.lastRepair);
    }
    EXPECT_EQ(counts.save + counts.startGame, 0) << c.action;
  }
}

TEST_F(WindowInputTest, StartGameRunsOnlyAfterASuccessfulIdleRunAndClosesWhenTheGameStarted) {
  // The board must be idle and its last run successful; either flag alone is not enough. The rows
  // with 0 calls keep gameStarts at true, so they also show that a tick without a pending start
  // does not close the window on the service's answer.
  struct Case {
    bool busy, succeeded, gameStarts;
    int calls;
    WindowCommand command;
  } cases[] = {
      {false, true, true, 1, WindowCommand::Destroy},
      {false, true, false, 1, WindowCommand::None},  // failed
      {true, false, true, 0, WindowCommand::None},   // a run is busy
      {false, false, true, 0, WindowCommand::None},  // the last run failed
      {true, true, true, 0, WindowCommand::None},
  };
  for (const Case& c : cases) {
    FakeServices counts;
    counts.gameStarts = c.gameStarts;
    // Holds the start in its running phase, so the test can look at the window between the press
    // and the outcome.
    counts.gameStartRunning = true;
    SetBoard(c.busy, c.succeeded);
    // A start still marked as pending from the case before would make the press below count as a
    // second one and begin nothing.
    state.gameStarting = false;
    UiContext ctx{state, 1.0f, counts.services};
    const UiResponse r = RunAction(ctx, UiAction::StartGame);
    EXPECT_EQ(counts.startGame, c.calls) << c.busy << c.succeeded << c.gameStarts;
    EXPECT_EQ(r.command, WindowCommand::None) << "the window answers while the website is asked";
    EXPECT_TRUE(r.invalidate);
    EXPECT_EQ(state.gameStarting, c.calls == 1);

    // A second press while the requests run begins nothing, and the ticks
    // wait for their end.
    RunAction(ctx, UiAction::StartGame);
    EXPECT_EQ(counts.startGame, c.calls);
    EXPECT_EQ(OnGameStartTick(ctx).command, WindowCommand::None);
    EXPECT_EQ(state.gameStarting, c.calls == 1);

    // Lets the pending start finish; the next tick takes the outcome. Only a game that really
    // started yields Destroy, and a failed start just clears gameStarting so that the player can
    // try again.
    counts.gameStartRunning = false;
    const UiResponse end = OnGameStartTick(ctx);
    EXPECT_EQ(end.command, c.command);
    EXPECT_FALSE(state.gameStarting);
    // A failed start must not trigger an update run; that is reserved for the BackToWaiting
    // outcome.
    EXPECT_EQ(counts.workerStarts, 0);
  }
}

TEST_F(WindowInputTest, StartGameSentBackToWaitingStartsANormalRunFromTheWindow) {
  FakeServices counts;
  counts.gameStartRunning = true;
  UiContext ctx{state, 1.0f, counts.services};
  RunAction(ctx, UiAction::StartGame);
  Paint(1.0f);
  ASSERT_TRUE(state.gameStarting);
  // Replaced after ctx was built, so the test relies on ctx referring to these services rather
  // than holding a copy. With a copy the tick would still see Running and start no worker.
  counts.services.takeGameStart = [] { return GameStartOutcome::BackToWaiting; };
  const UiResponse end = OnGameStartTick(ctx);
  EXPECT_EQ(end.command, WindowCommand::None);
  EXPECT_TRUE(end.invalidate);
  // The count has to be checked together with lastRepair, which is false from the start and would
  // look right even if no worker had been started.
  EXPECT_EQ(counts.workerStarts, 1);
  EXPECT_FALSE(counts.lastRepair);
}

// The save runs on a job of its own: the panel stays while it writes and
// closes at its end with the result, in the language just saved; a save that
// could not even begin is reported at once as not saved.
TEST_F(WindowInputTest, SaveClosesThePanelAtItsEndAndReportsInTheLanguageJustSaved) {
  const int32_t german = LanguageIndexForCode(u"de");
  // Index 0 is the language each case starts in. If German had that index too, the case that
  // changes the language during the save would prove nothing.
  ASSERT_NE(german, 0);
  struct Case {
    const char* name;
    bool begins, works;
    int32_t languageAfter;
    TextId expected;
  } cases[] = {
      {"saved", true, true, 0, Text::SettingsSaved},
      {"not saved", true, false, 0, Text::SettingsNotSaved},
      {"saved in German", true, true, german, Text::SettingsSaved},
      {"no thread for the save", false, true, 0, Text::SettingsNotSaved},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServices counts;
    counts.saveBegins = c.begins;
    counts.saveRunning = true;
    counts.saveWorks = c.works;
    // The fake sync switches UiLanguage to this value, standing for the language that was just
    // saved. The result text must therefore be looked up after the sync.
    counts.languageAfterSync = c.languageAfter;
    UiLanguage = 0;
    // 640 is neither empty nor full, so a save report that reset or completed the bar would show
    // up in the last check of the loop.
    SetBoard(false, true, 640, u"Ready");
    // Drops settingsSaving, the regions and everything else left by the case before. RunAction is
    // called directly, so no paint is needed.
    state = WindowState{};
    state.panelOpen = true;
    UiContext ctx{state, 1.0f, counts.services};
    RunAction(ctx, UiAction::Save);
    EXPECT_EQ(counts.save, 1);
    // When the save cannot begin, the press itself has already closed the panel, synced and set
    // the message. The checks after this block therefore hold for both paths, with or without a
    // tick.
    if (c.begins) {
      EXPECT_TRUE(state.panelOpen) << "the panel stays while the files are written";
      EXPECT_EQ(counts.sync, 0);
      EXPECT_EQ(BoardText(), u"Ready");
      RunAction(ctx, UiAction::Save);
      EXPECT_EQ(counts.save, 1) << "a second press begins no second save";
      EXPECT_FALSE(OnSettingsSaveTick(ctx).invalidate);
      EXPECT_TRUE(state.panelOpen);
      counts.saveRunning = false;
      EXPECT_TRUE(OnSettingsSaveTick(ctx).invalidate);
    }
    EXPECT_FALSE(state.panelOpen);
    EXPECT_FALSE(state.settingsSaving);
    EXPECT_EQ(counts.sync, 1);
    // The expected text is looked up in the language that is current now, after the sync. A
    // handler that wrote its message before syncing would leave English on the board and fail the
    // German case.
    EXPECT_EQ(BoardText(), std::u16string(LocalText(c.expected)));
    EXPECT_FALSE(OnSettingsSaveTick(ctx).invalidate) << "the outcome is taken once";
    EXPECT_EQ(counts.sync, 1);
    // Taken only after the last BoardText call, which locks the same mutex; std::mutex is not
    // recursive, so holding it earlier would deadlock. It is released at the end of each pass,
    // before SetBoard locks it again.
    std::lock_guard<std::mutex> guard(Board.lock);
    EXPECT_EQ(Board.Progress, 640) << "the bar keeps its place";
  }
  // Confirms that the German text differs from the English one, without which the comparison in
  // the loop could not tell the languages apart. TearDown puts the language back.
  UiLanguage = german;
  EXPECT_NE(std::u16string(LocalText(Text::SettingsSaved)), u"Settings saved.");
}

// While the save writes, the panel's values, buttons, the dimmed area and the
// gear take no press (an edit would be lost with the panel, the gear would
// load the files being replaced); the rest of the window answers as ever.
TEST_F(WindowInputTest, ThePanelTakesNoPressWhileTheSaveWrites) {
  using namespace UiAction;
  FakeServices counts;
  counts.saveRunning = true;
  state.panelOpen = true;
  Paint(1.0f);
  UiContext ctx{state, 1.0f, counts.services};
  RunAction(ctx, Save);
  ASSERT_TRUE(state.settingsSaving);
  // A full copy, because the refused presses must leave the values exactly as they were when the
  // save began, whatever they were.
  const GameSettings before = Settings;
  // Besides the value edits, the list holds actions with wider effects: RepairFiles and Cancel
  // would close the panel, and OpenSettings would load. The panel is checked after each one so
  // that a failure names its action.
  for (int32_t action : {ResolutionNext, ModeNext, SoftwareCursor, ShadowsPrev, ViewDistancePrev,
                         LanguageNext, FontSizeNext, RateNext, RepairFiles, Cancel,
                         OpenSettings}) {
    RunAction(ctx, action);
    EXPECT_TRUE(state.panelOpen) << action;
  }
  OnButtonDown(ctx, 50, 300);  // the dimmed area
  EXPECT_TRUE(state.panelOpen);
  // Set by hand to imitate a drag already under way when the save began. This shows that
  // DragSlider refuses by itself and does not rely on the press having been refused.
  state.pressedAction = MusicSlider;
  DragSlider(ctx, 700);
  EXPECT_EQ(Settings.resolutionIndex, before.resolutionIndex);
  EXPECT_EQ(Settings.windowed, before.windowed);
  EXPECT_EQ(Settings.softwareCursor, before.softwareCursor);
  EXPECT_EQ(Settings.shadowLevel, before.shadowLevel);
  EXPECT_EQ(Settings.musicVolume, before.musicVolume);
  EXPECT_EQ(Settings.largeFont, before.largeFont);
  EXPECT_EQ(Settings.maxRateKiB, before.maxRateKiB);
  EXPECT_EQ(counts.load + counts.workerStarts, 0);

  EXPECT_EQ(RunAction(ctx, Minimise).command, WindowCommand::Minimise);
  RunAction(ctx, Website);
  EXPECT_EQ(counts.website, 1);
  EXPECT_EQ(RunAction(ctx, Close).command, WindowCommand::Destroy);

  // The end of the save lifts the block. The load count of 1 below then comes from this one press
  // on the gear, as the earlier one was refused.
  counts.saveRunning = false;
  OnSettingsSaveTick(ctx);
  EXPECT_FALSE(state.panelOpen);
  RunAction(ctx, OpenSettings);
  EXPECT_TRUE(state.panelOpen) << "the gear answers again once the save has ended";
  EXPECT_EQ(counts.load, 1);
}

TEST_F(WindowInputTest, ClickRunsAnActionOnlyWhenPressAndReleaseMeetOnOneControl) {
  state.panelOpen = true;
  Paint(1.0f);
  // Index 2 has neighbours on both sides, so a wrongly run left or right arrow would show as 1 or
  // 3 instead of being hidden by a wrap.
  Settings.resolutionIndex = 2;
  // Left arrow of the resolution selector at (258, 182), right arrow at (392, 182).
  Drag(1.0f, 265, 190, 400, 190);
  EXPECT_EQ(Settings.resolutionIndex, 2);
  Drag(1.0f, 265, 190, 5, 500);  // released outside every control
  EXPECT_EQ(Settings.resolutionIndex, 2);
  // The same press point as in the two drags before, now released on the same control, steps from
  // 2 to 1. This shows that the drags failed because of where they ended, not because of where
  // they began.
  Click(1.0f, 265, 190);
  EXPECT_EQ(Settings.resolutionIndex, 1);
  Click(1.0f, 400, 190);
  EXPECT_EQ(Settings.resolutionIndex, 2);
  Click(1.0f, 140, 260);  // the check box row's label
  EXPECT_TRUE(Settings.softwareCursor);
  // The release clears the pressed control whether or not an action ran; a leftover value would be
  // matched against the next release.
  EXPECT_EQ(state.pressedAction, 0);
}

TEST_F(WindowInputTest, SliderDragJumpsFollowsAndEndsWithoutAnAction) {
  state.panelOpen = true;
  Paint(1.5f);
  UiContext ctx = Context(1.5f);
  // Music track box at (566, 182) logical: device (849, 273) at scale 1.5.
  UiResponse down = OnButtonDown(ctx, 969, 290);
  EXPECT_TRUE(down.capture);
  EXPECT_TRUE(down.invalidate);
  EXPECT_EQ(Settings.musicVolume, 50) << "the knob jumps to the press";
  // While a slider is held, moves feed only the slider: hover, cursor and leave tracking stay as
  // they were, even when the pointer crosses other controls.
  const int32_t hoverBefore = state.hoverAction;
  UiResponse move = OnMouseMove(ctx, 1077, 5);  // far above the row, at the right end
  EXPECT_TRUE(move.invalidate);
  EXPECT_FALSE(move.trackLeave);
  EXPECT_EQ(move.cursor, CursorShape::Unchanged);
  EXPECT_EQ(state.hoverAction, hoverBefore);
  EXPECT_EQ(Settings.musicVolume, 100);
  OnMouseMove(ctx, -300, 2000);  // outside the window
  EXPECT_EQ(Settings.musicVolume, 0);
  // 20 differs from both ends. If the release at 1240, beyond the track's end at 1077, still moved
  // the knob, the value would become 100.
  Settings.musicVolume = 20;
  UiResponse up = OnButtonUp(ctx, 1240, 30);  // released over the close button
  EXPECT_EQ(up.command, WindowCommand::None);
  EXPECT_EQ(state.pressedAction, 0);
  EXPECT_EQ(Settings.musicVolume, 20) << "the release does not move the knob";
}

TEST_F(WindowInputTest, OpenPanelClosesOnTheDimmedAreaAndKeepsItsBackground) {
  state.panelOpen = true;
  Paint(1.0f);
  UiContext ctx = Context(1.0f);
  // The panel's empty background does nothing.
  UiResponse r = OnButtonDown(ctx, 400, 120);
  EXPECT_TRUE(r.capture);
  EXPECT_EQ(OnButtonUp(ctx, 400, 120).command, WindowCommand::None);
  EXPECT_TRUE(state.panelOpen);
  // The part of START GAME outside the panel closes it instead of starting.
  r = OnButtonDown(ctx, 800, 450);
  // The panel closes on the press, not on the release. No control is recorded as pressed and the
  // mouse is not captured, so the release that follows over START GAME finds nothing to run,
  // although the closed panel no longer covers it.
  EXPECT_FALSE(r.capture);
  EXPECT_TRUE(r.invalidate);
  EXPECT_FALSE(state.panelOpen);
  EXPECT_EQ(state.pressedAction, 0);
  OnButtonUp(ctx, 800, 450);
  EXPECT_EQ(fake.startGame, 0);
  // On the title bar a press outside the buttons keeps the panel open.
  state.panelOpen = true;
  // Brings back the panel's regions after panelOpen was set by hand; the handlers would otherwise
  // work with a layout that does not match the state.
  Paint(1.0f);
  OnButtonDown(ctx, 400, 20);
  EXPECT_TRUE(state.panelOpen);
  OnButtonUp(ctx, 400, 20);
  // The gear is dead while the panel is open; the globe still works.
  Click(1.0f, 740, 20);
  EXPECT_EQ(fake.load, 0);
  Click(1.0f, 20, 20);
  EXPECT_EQ(fake.website, 1);
  EXPECT_TRUE(state.panelOpen);
  // Cancel keeps the edits out of the files.
  Click(1.0f, 550, 450);
  EXPECT_FALSE(state.panelOpen);
  EXPECT_EQ(fake.save, 0);
}

TEST_F(WindowInputTest, HoverFollowsThePointerAndSetsTheCursor) {
  SetBoard(true, false);  // START GAME disabled
  Paint(1.0f);
  UiContext ctx = Context(1.0f);
  // The steps depend on each other: a repaint is asked for only when the hovered control changes.
  // Moving from 20,20 to 21,21 stays on the globe and needs none, but still returns the hand
  // cursor.
  struct Step {
    int x, y;
    int32_t hover;
    bool invalidate;
    CursorShape cursor;
  } steps[] = {
      {20, 20, UiAction::Website, true, CursorShape::Hand},
      {21, 21, UiAction::Website, false, CursorShape::Hand},
      {400, 200, UiAction::None, true, CursorShape::Arrow},
      {700, 450, UiAction::StartGame, true, CursorShape::Hand},  // disabled still shows the hand
  };
  for (const Step& s : steps) {
    const UiResponse r = OnMouseMove(ctx, s.x, s.y);
    EXPECT_EQ(state.hoverAction, s.hover) << s.x;
    EXPECT_EQ(r.invalidate, s.invalidate) << s.x;
    EXPECT_EQ(r.cursor, s.cursor) << s.x;
    EXPECT_TRUE(r.trackLeave);
  }
  EXPECT_TRUE(OnMouseLeave(ctx).invalidate);
  EXPECT_EQ(state.hoverAction, 0);
  // The first leave already cleared the hover, so a second one has nothing to redraw.
  EXPECT_FALSE(OnMouseLeave(ctx).invalidate);
  // The panel background is stored as no hover; the gear cannot be hovered.
  state.panelOpen = true;
  Paint(1.0f);
  OnMouseMove(ctx, 400, 120);
  EXPECT_EQ(state.hoverAction, 0);
  // With the panel open the hit test passes over the gear, so the pointer there gets the plain
  // arrow although it would get the hand with the panel closed.
  EXPECT_EQ(OnMouseMove(ctx, 740, 20).cursor, CursorShape::Arrow);
}

TEST_F(WindowInputTest, EnterStartsTheGameAndEscapeClosesThePanel) {
  struct Case {
    bool panelOpen, busy, succeeded;
    UiKey key;
    bool panelAfter;
    int gameCalls;
  } cases[] = {
      {false, false, true, UiKey::Enter, false, 1},
      {true, false, true, UiKey::Enter, true, 0},
      {false, false, false, UiKey::Enter, false, 0},
      {false, true, false, UiKey::Enter, false, 0},
      {true, false, true, UiKey::Escape, false, 0},
      {false, false, true, UiKey::Escape, false, 0},
      {true, false, true, UiKey::Other, true, 0},
  };
  // Enter reaches the game only with the panel closed and the board ready. With the panel open and
  // no control chosen by this test, it neither starts the game nor saves, and keys other than
  // Enter and Escape leave the panel alone.
  for (const Case& c : cases) {
    FakeServices counts;
    counts.gameStarts = false;
    state.panelOpen = c.panelOpen;
    SetBoard(c.busy, c.succeeded);
    UiContext ctx{state, 1.0f, counts.services};
    OnKeyDown(ctx, c.key);
    EXPECT_EQ(state.panelOpen, c.panelAfter);
    EXPECT_EQ(counts.startGame, c.gameCalls);
    EXPECT_EQ(counts.save, 0) << "Escape never saves";
  }
}

// The keyboard alone, as a player without a mouse uses the window.
class KeyboardTest : public WindowInputTest {
 protected:
  // Returns the key's own response, then paints so that the next key meets the controls as the
  // previous one left them, for example after Enter opened the panel.
  UiResponse Key(UiKey key) {
    UiContext ctx = Context(1.0f);
    UiResponse r = OnKeyDown(ctx, key);
    Paint(1.0f);
    return r;
  }
  // Collects the focused control after each press, so one comparison checks the order, the skipped
  // controls and the wrap together.
  std::vector<int32_t> TabThrough(UiKey key, int presses) {
    std::vector<int32_t> seen;
    for (int i = 0; i < presses; ++i) {
      Key(key);
      seen.push_back(state.focusAction);
    }
    return seen;
  }
};

TEST_F(KeyboardTest, TabWalksEveryControlInReadingOrderAndWraps) {
  using namespace UiAction;
  Paint(1.0f);
  // Five controls and six presses: the last entry repeats the first to show the wrap.
  const std::vector<int32_t> main = {Website, OpenSettings, Minimise, Close, UiAction::StartGame, Website};
  EXPECT_EQ(TabThrough(UiKey::Tab, 6), main);
  EXPECT_TRUE(state.focusShown);
  state.focusAction = None;
  // With nothing focused, going backwards starts at the last control, just as Tab starts at the
  // first.
  const std::vector<int32_t> back = {UiAction::StartGame, Close};
  EXPECT_EQ(TabThrough(UiKey::BackTab, 2), back);

  // The panel: its own controls only; the repair button only while no run is busy.
  state.panelOpen = true;
  state.focusAction = None;
  Paint(1.0f);
  // A selector is a single stop, represented by its left arrow, so the right arrows do not appear.
  // That makes 13 stops, and the 14th press wraps to the first.
  const std::vector<int32_t> panel = {ResolutionPrev, ModePrev, SoftwareCursor, ShadowsPrev,
                                      ViewDistancePrev, MusicSlider, EffectsSlider, RatePrev,
                                      LanguagePrev, FontSizePrev, RepairFiles, Cancel, Save,
                                      ResolutionPrev};
  EXPECT_EQ(TabThrough(UiKey::Tab, 14), panel);
  SetBoard(true, false);
  Paint(1.0f);
  // Starts just behind the repair button, so one step back shows whether it is skipped: during a
  // busy run the focus must land on FontSizePrev.
  state.focusAction = Cancel;
  const std::vector<int32_t> beforeCancel = {FontSizePrev};
  EXPECT_EQ(TabThrough(UiKey::BackTab, 1), beforeCancel);
}

TEST_F(KeyboardTest, SettingsOpenChangeTickAndSaveWithoutAMouse) {
  using namespace UiAction;
  Paint(1.0f);
  TabThrough(UiKey::Tab, 2);
  ASSERT_EQ(state.focusAction, OpenSettings);
  Key(UiKey::Enter);
  EXPECT_TRUE(state.panelOpen);
  EXPECT_EQ(fake.load, 1);
  EXPECT_EQ(state.focusAction, ResolutionPrev) << "the focus moves into the panel";
  // 4 is the last of the five sample modes, so Right has to wrap to 0 and Left has to wrap back to
  // 4.
  Settings.resolutionIndex = 4;
  Key(UiKey::Right);
  EXPECT_EQ(Settings.resolutionIndex, 0) << "Right wraps like the right arrow";
  Key(UiKey::Left);
  EXPECT_EQ(Settings.resolutionIndex, 4);
  TabThrough(UiKey::Tab, 2);
  ASSERT_EQ(state.focusAction, SoftwareCursor);
  Key(UiKey::Space);
  EXPECT_TRUE(Settings.softwareCursor);
  Key(UiKey::Left);  // a check box has no values to step through
  EXPECT_TRUE(Settings.softwareCursor);
  Key(UiKey::Enter);  // on a value Enter is the default button
  EXPECT_EQ(fake.save, 1);
  UiContext ctx = Context(1.0f);
  // The fake's saveRunning is false by default, so this first tick already finds the save ended.
  OnSettingsSaveTick(ctx);  // the save's end closes the panel
  Paint(1.0f);
  EXPECT_FALSE(state.panelOpen);
  EXPECT_EQ(state.focusAction, OpenSettings) << "the focus returns to the gear";

  // Escape is Cancel: nothing is written.
  Key(UiKey::Enter);
  ASSERT_TRUE(state.panelOpen);
  Key(UiKey::Space);
  Key(UiKey::Escape);
  EXPECT_FALSE(state.panelOpen);
  EXPECT_EQ(fake.save, 1);
  EXPECT_EQ(state.focusAction, OpenSettings);
}

// An arrow key moves music by 5 and effects by 1, and the result is clamped: 3 goes down to 0 and
// 98 up to 100. Space acts like Right. A press at the end of the range still asks for a repaint.
TEST_F(KeyboardTest, ArrowsStepTheSlidersAndClampAtTheirEnds) {
  struct Case {
    int32_t slider;
    UiKey key;
    int32_t music, effects;
    int32_t musicAfter, effectsAfter;
  } cases[] = {
      {UiAction::MusicSlider, UiKey::Right, 37, 0, 42, 0},
      {UiAction::MusicSlider, UiKey::Left, 3, 0, 0, 0},
      {UiAction::MusicSlider, UiKey::Right, 98, 0, 100, 0},
      {UiAction::MusicSlider, UiKey::Space, 50, 0, 55, 0},
      {UiAction::EffectsSlider, UiKey::Right, 37, 4, 37, 5},
      {UiAction::EffectsSlider, UiKey::Right, 37, 5, 37, 5},
      {UiAction::EffectsSlider, UiKey::Left, 37, 0, 37, 0},
  };
  state.panelOpen = true;
  Paint(1.0f);
  for (const Case& c : cases) {
    state.focusAction = c.slider;
    Settings.musicVolume = c.music;
    Settings.effectsVolume = c.effects;
    EXPECT_TRUE(Key(c.key).invalidate);
    EXPECT_EQ(Settings.musicVolume, c.musicAfter) << c.slider << " " << c.music;
    EXPECT_EQ(Settings.effectsVolume, c.effectsAfter) << c.slider << " " << c.effects;
  }
}

TEST_F(KeyboardTest, EnterRunsTheFocusedButtonAndOtherwiseStartGame) {
  using namespace UiAction;
  struct Case {
    int32_t focus;
    int website, games;
    WindowCommand command;
  } cases[] = {
      {None, 0, 1, WindowCommand::None},
      {UiAction::StartGame, 0, 1, WindowCommand::None},
      {Website, 1, 0, WindowCommand::None},
      {Minimise, 0, 0, WindowCommand::Minimise},
      {Close, 0, 0, WindowCommand::Destroy},
  };
  for (const Case& c : cases) {
    FakeServices counts;
    counts.gameStartRunning = true;
    // The first case leaves a start pending, which would block the start expected from the second.
    state.gameStarting = false;
    state.focusAction = c.focus;
    Paint(1.0f);
    UiContext ctx{state, 1.0f, counts.services};
    EXPECT_EQ(OnKeyDown(ctx, UiKey::Enter).command, c.command) << c.focus;
    EXPECT_EQ(counts.website, c.website) << c.focus;
    EXPECT_EQ(counts.startGame, c.games) << c.focus;
  }
}

TEST_F(KeyboardTest, TheFocusMarkShowsOnlyAfterTheKeyboardMovedTheFocus) {
  // Paints afresh on each call and searches the recorded operations for a path in the mark's pen
  // colour, 3 units outside the control on every side. The gear at 732, 6 with size 32 needs a box
  // at 729, 3 with size 38. Exact float comparison works because at scale 1 these are small whole
  // numbers.
  auto ringAround = [&](float x, float y, float w, float h) {
    RecordingCanvas canvas;
    PaintWindow(canvas, 860, 540, 1.0f, nullptr, state);
    for (const CanvasOp& op : canvas.ops)
      if (op.kind == CanvasOp::Kind::DrawPath && op.pen.color == 0xFFF2D694 &&
          op.rect.x == x - 3 && op.rect.y == y - 3 && op.rect.width == w + 6 &&
          op.rect.height == h + 6)
        return true;
    return false;
  };
  state.focusAction = UiAction::OpenSettings;
  EXPECT_FALSE(ringAround(732, 6, 32, 32)) << "no mark for the mouse alone";
  state.focusShown = true;
  EXPECT_TRUE(ringAround(732, 6, 32, 32));
  // A selector's ring holds both arrows and the value between them.
  state.panelOpen = true;
  state.focusAction = UiAction::ResolutionPrev;
  // The focus is stored as the left arrow alone, yet the ring must span 258 to 418 and so take in
  // the right arrow at 392.
  EXPECT_TRUE(ringAround(258, 182, 160, 30));
  // The gear under the open panel is not on show: no mark.
  state.focusAction = UiAction::OpenSettings;
  // focusShown is still true here, so the missing mark can only come from the open panel.
  EXPECT_FALSE(ringAround(732, 6, 32, 32));
}

}  // namespace
