#include "ui/window_input.h"

#include <algorithm>
#include <vector>

#include "base/messages.h"
#include "core/status_board.h"
#include "launch/game_start.h"
#include "launch/website_link.h"
#include "settings/game_settings.h"
#include "settings/launcher_rate.h"
#include "ui/install_offer.h"
#include "ui/keyboard_focus.h"
#include "ui/pause_control.h"
#include "update/run/update_worker.h"

namespace {

// This and the next value are logical pixels; multiply them by the scale before comparing with a
// mouse position.
constexpr float kTitleBarHeight = 44;
constexpr float kPictureBottom = 400;
// The volume sliders' track in logical pixels: the right column at 442, plus
// 124 to the track box, plus 8 inset, and 160 minus twice 8 long.
constexpr float kTrackLeft = 574;
constexpr float kTrackLength = 144;

// One step left or right through a list of n entries, wrapping at both ends;
// nothing changes in an empty list.
void StepWrapping(int32_t& index, size_t count, int32_t step) {
  const int32_t n = static_cast<int32_t>(count);
  if (n <= 0) return;
  // C++ keeps the sign in a remainder, hence the added n: with 5 entries, index 0 and step -1 give
  // -1, then 4. An index that starts out of range also lands inside the list.
  index = (n + (index + step) % n) % n;
}

// While the save runs the panel shows the values being written and takes no
// press (an edit would be lost when it closes); the gear waits for its end
// too, as the files it would load are being replaced.
bool HeldWhileSaving(const WindowState& state, int32_t action) {
  if (!state.settingsSaving) return false;
  return action == UiAction::OpenSettings ||
         (action >= UiAction::ResolutionPrev && action <= UiAction::Save) ||
         action == UiAction::RatePrev || action == UiAction::RateNext;
}

// The end of a save, as the player sees it: the panel closes (the keyboard's
// focus goes back to the gear) and the status line tells how it went, in the
// language just saved.
void ShowSaveResult(UiContext& ctx, bool saved) {
  WindowState& st = ctx.state;
  if (st.panelOpen && st.focusAction != UiAction::None) st.focusAction = UiAction::OpenSettings;
  st.panelOpen = false;
  ctx.services.syncLanguage();
  SetStatus(LocalText(saved ? Text::SettingsSaved : Text::SettingsNotSaved), -1);
}

bool GameMayStart(const WindowState& state) {
  if (PauseHolds(state)) return false;
  std::lock_guard<std::mutex> guard(Board.lock);
  return Board.RunSucceeded && !Board.RunBusy;
}

}  // namespace

const ActionServices& DefaultActionServices() {
  static const ActionServices services{
      [] { OpenWebsite(); },
      [] { return BeginGameStart(); },
      [] { return TakeGameStart(); },
      [](bool repair) { StartWorker(repair); },
      [] { LoadGameSettings(); },
      [] { return BeginSettingsSave(); },
      [] { return TakeSettingsSave(); },
      [] { SyncUiLanguage(); },
      [](bool choose) { return InstallElsewhere(choose); },
  };
  return services;
}

bool IsDragArea(const WindowState& state, float scale, int x, int y) {
  // PanelBackground counts as a hit here, so the window cannot be dragged by the open panel.
  if (HitTest(state.regions, state.panelOpen, x, y) != UiAction::None) return false;
  const float fy = static_cast<float>(y);
  if (fy < kTitleBarHeight * scale) return true;
  // With the panel open the title bar alone drags the window. Otherwise the picture does too, down
  // to y = 600 at scale 1.5.
  if (state.panelOpen) return false;
  return fy < kPictureBottom * scale;
}

void DragSlider(UiContext& ctx, int x) {
  if (ctx.state.settingsSaving) return;
  float t = (static_cast<float>(x) / ctx.scale - kTrackLeft) / kTrackLength;
  if (!(t > 0)) t = 0;
  t = std::min(t, 1.0f);
  if (ctx.state.pressedAction == UiAction::MusicSlider) {
    Settings.musicVolume = static_cast<int32_t>(t * 100 + 0.5f);
  } else if (ctx.state.pressedAction == UiAction::EffectsSlider) {
    Settings.effectsVolume = static_cast<int32_t>(t * 5 + 0.5f);
  }
}

namespace {

// A press on one of the settings panel's selectors: the value in memory
// steps; nothing is saved before Save.
void EditSettingValue(GameSettings& s, int32_t action) {
  switch (action) {
    case UiAction::ResolutionPrev:
      StepWrapping(s.resolutionIndex, s.resolutions.size(), -1);
      break;
    case UiAction::ResolutionNext:
      StepWrapping(s.resolutionIndex, s.resolutions.size(), 1);
      break;
    case UiAction::ModePrev:
    case UiAction::ModeNext:
      s.windowed = !s.windowed;
      break;
    case UiAction::SoftwareCursor:
      s.softwareCursor = !s.softwareCursor;
      break;
    case UiAction::ShadowsPrev:
      s.shadowLevel = std::max(s.shadowLevel - 1, 0);
      break;
    case UiAction::ShadowsNext:
      s.shadowLevel = std::min(s.shadowLevel + 1, 5);
      break;
    case UiAction::ViewDistancePrev:
      s.viewDistance = std::max(s.viewDistance - 1, 1);
      break;
    case UiAction::ViewDistanceNext:
      s.viewDistance = std::min(s.viewDistance + 1, 3);
      break;
    case UiAction::LanguagePrev:
      StepWrapping(s.languageIndex, s.languages.size(), -1);
      break;
    case UiAction::LanguageNext:
      StepWrapping(s.languageIndex, s.languages.size(), 1);
      break;
    case UiAction::FontSizePrev:
    case UiAction::FontSizeNext:
      s.largeFont = 1 - s.largeFont;
      break;
    case UiAction::RatePrev:
      s.maxRateKiB = StepRate(s.maxRateKiB, -1);
      break;
    case UiAction::RateNext:
      s.maxRateKiB = StepRate(s.maxRateKiB, 1);
      break;
    default:
      break;
  }
}

}  // namespace

UiResponse RunAction(UiContext& ctx, int32_t action) {
  UiResponse response;
  if (HeldWhileSaving(ctx.state, action)) return response;
  response.invalidate = true;
  switch (action) {
    case UiAction::Website:
      ctx.services.openWebsite();
      break;
    case UiAction::OpenSettings:
      ctx.services.loadSettings();
      ctx.state.panelOpen = true;
      break;
    case UiAction::Minimise:
      response.command = WindowCommand::Minimise;
      break;
    case UiAction::Close:
      response.invalidate = false;
      response.command = WindowCommand::Destroy;
      break;
    case UiAction::StartGame:
      // The requests run on their own thread; OnGameStartTick acts on their end.
      if (!ctx.state.gameStarting && GameMayStart(ctx.state) && ctx.services.beginGameStart())
        ctx.state.gameStarting = true;
      break;
    case UiAction::PauseResume:
      PressPauseButton(ctx);
      break;
    case UiAction::InstallHere:
    case UiAction::InstallChosen:
      // The installed launcher runs from its own folder now: this one ends.
      if (ctx.services.installLauncher(action == UiAction::InstallChosen)) {
        response.command = WindowCommand::Destroy;
      }
      break;
    case UiAction::RepairFiles:
      // A repair in place of a paused run: the pause is over, the new run hashes every file.
      ctx.state.panelOpen = false;
      ctx.state.pause = PauseStep::Off;
      ctx.state.resumeWanted = false;
      ctx.state.runRepairs = true;
      ctx.services.startWorker(true);
      break;
    case UiAction::Cancel:
      ctx.state.panelOpen = false;
      break;
    case UiAction::Save:
      // The files are written on a job of their own; OnSettingsSaveTick acts on its end.
      if (ctx.services.beginSettingsSave())
        ctx.state.settingsSaving = true;
      else
        ShowSaveResult(ctx, false);
      break;
    default:
      EditSettingValue(Settings, action);
      break;
  }
  return response;
}

UiResponse OnGameStartTick(UiContext& ctx) {
  UiResponse response;
  if (!ctx.state.gameStarting) return response;
  const GameStartOutcome outcome = ctx.services.takeGameStart();
  if (outcome == GameStartOutcome::Running) return response;
  ctx.state.gameStarting = false;
  if (outcome == GameStartOutcome::Started) {
    response.command = WindowCommand::Destroy;
    return response;
  }
  if (outcome == GameStartOutcome::BackToWaiting) {
    ctx.state.runRepairs = false;
    ctx.services.startWorker(false);
  }
  response.invalidate = true;
  return response;
}

UiResponse OnSettingsSaveTick(UiContext& ctx) {
  UiResponse response;
  if (!ctx.state.settingsSaving) return response;
  const SettingsSaveOutcome outcome = ctx.services.takeSettingsSave();
  if (outcome == SettingsSaveOutcome::Running) return response;
  ctx.state.settingsSaving = false;
  ShowSaveResult(ctx, outcome == SettingsSaveOutcome::Saved);
  response.invalidate = true;
  return response;
}

UiResponse OnMouseMove(UiContext& ctx, int x, int y) {
  UiResponse response;
  WindowState& st = ctx.state;
  // During a drag only x counts: the pointer may leave the row vertically and the slider still
  // follows. The hover state stays as it was.
  if (st.pressedAction == UiAction::MusicSlider || st.pressedAction == UiAction::EffectsSlider) {
    DragSlider(ctx, x);
    response.invalidate = true;
    return response;
  }
  int32_t h = HitTest(st.regions, st.panelOpen, x, y);
  // The bare panel does nothing when clicked, so it gets no hover and no hand cursor.
  if (h == UiAction::PanelBackground) h = UiAction::None;
  if (h != st.hoverAction) {
    st.hoverAction = h;
    response.invalidate = true;
  }
  response.trackLeave = true;
  response.cursor = st.hoverAction != UiAction::None ? CursorShape::Hand : CursorShape::Arrow;
  return response;
}

UiResponse OnButtonDown(UiContext& ctx, int x, int y) {
  UiResponse response;
  WindowState& st = ctx.state;
  const int32_t a = HitTest(st.regions, st.panelOpen, x, y);
  st.pressedAction = a;
  if (st.panelOpen && !st.settingsSaving && a == UiAction::None &&
      static_cast<float>(y) > kTitleBarHeight * ctx.scale) {
    // A press on the dimmed area around the panel closes it unsaved.
    st.panelOpen = false;
    st.pressedAction = UiAction::None;
    response.invalidate = true;
    return response;
  }
  response.capture = true;
  if (a == UiAction::MusicSlider || a == UiAction::EffectsSlider) {
    DragSlider(ctx, x);
    response.invalidate = true;
  }
  return response;
}

UiResponse OnButtonUp(UiContext& ctx, int x, int y) {
  WindowState& st = ctx.state;
  const int32_t r = HitTest(st.regions, st.panelOpen, x, y);
  const int32_t p = st.pressedAction;
  // Cleared before anything runs, so the press is over even if the action changes the screen.
  st.pressedAction = UiAction::None;
  UiResponse response;
  // The value was already set while dragging; the repaint lets the knob lose its pressed look.
  if (p == UiAction::MusicSlider || p == UiAction::EffectsSlider) {
    response.invalidate = true;
    return response;
  }
  // Sliding off a button before releasing cancels the click.
  if (r == p && r != UiAction::None && r != UiAction::PanelBackground) {
    return RunAction(ctx, r);
  }
  return response;
}

UiResponse OnMouseLeave(UiContext& ctx) {
  UiResponse response;
  if (ctx.state.hoverAction != UiAction::None) {
    ctx.state.hoverAction = UiAction::None;
    response.invalidate = true;
  }
  return response;
}

namespace {

// Left or Right on a value of the panel: the selector's arrow, or a step of
// the slider (5 % of the music, one of the five effect steps).
UiResponse StepValue(UiContext& ctx, const FocusControl& control, int32_t direction) {
  if (control.action == UiAction::MusicSlider || control.action == UiAction::EffectsSlider) {
    UiResponse response;
    if (ctx.state.settingsSaving) return response;
    response.invalidate = true;
    if (control.action == UiAction::MusicSlider)
      Settings.musicVolume = std::clamp(Settings.musicVolume + 5 * direction, 0, 100);
    else
      Settings.effectsVolume = std::clamp(Settings.effectsVolume + direction, 0, 5);
    return response;
  }
  const int32_t action = direction < 0 ? control.prev : control.next;
  if (action == UiAction::None) return {};
  return RunAction(ctx, action);
}

// Runs an action chosen with the keyboard and keeps the focus on the screen
// that then shows: the panel's first value when it opens, the gear when it closes.
UiResponse RunFromKeyboard(UiContext& ctx, int32_t action) {
  WindowState& st = ctx.state;
  // Compared with the state afterwards, because several actions close the panel: Save, Cancel and
  // RepairFiles.
  const bool panelBefore = st.panelOpen;
  UiResponse response = RunAction(ctx, action);
  if (!panelBefore && st.panelOpen) st.focusAction = UiAction::ResolutionPrev;
  if (panelBefore && !st.panelOpen) st.focusAction = UiAction::OpenSettings;
  return response;
}

}  // namespace

UiResponse OnKeyDown(UiContext& ctx, UiKey key) {
  WindowState& st = ctx.state;
  // Rebuilt for each key from the painted regions, so a focused control that has since disappeared
  // is not found and index stays -1.
  const std::vector<FocusControl> order = FocusOrder(st.regions, st.panelOpen);
  int index = -1;
  for (size_t i = 0; i < order.size(); ++i)
    if (order[i].action == st.focusAction) index = static_cast<int>(i);
  const FocusControl* focused = index >= 0 ? &order[static_cast<size_t>(index)] : nullptr;
  const int count = static_cast<int>(order.size());

  UiResponse response;
  switch (key) {
    case UiKey::Tab:
    case UiKey::BackTab: {
      if (count == 0) break;
      const int step = key == UiKey::Tab ? 1 : -1;
      // Wraps at both ends: with 5 controls, BackTab from 0 gives (0 - 1 + 5) % 5 = 4. Without a
      // focus, Tab takes the first control and BackTab the last.
      const int next = index < 0 ? (step > 0 ? 0 : count - 1) : (index + step + count) % count;
      st.focusAction = order[static_cast<size_t>(next)].action;
      st.focusShown = true;
      response.invalidate = true;
      break;
    }
    case UiKey::Escape:
      if (st.panelOpen) response = RunFromKeyboard(ctx, UiAction::Cancel);
      break;
    case UiKey::Enter:
      // On the main screen Enter without a focus starts the game. In the panel it saves from a
      // value control, presses a focused button, and does nothing without a focus.
      if (!st.panelOpen) {
        response = RunFromKeyboard(
            ctx, focused ? focused->action : static_cast<int32_t>(UiAction::StartGame));
      } else if (focused) {
        response = RunFromKeyboard(ctx, IsValueControl(focused->action)
                                            ? static_cast<int32_t>(UiAction::Save)
                                            : focused->action);
      }
      break;
    case UiKey::Space:
      if (!focused) break;
      // A control with a next action steps forward; any other runs its own action, as a click
      // would.
      if (focused->next != UiAction::None)
        response = StepValue(ctx, *focused, 1);
      else
        response = RunFromKeyboard(ctx, focused->action);
      break;
    case UiKey::Left:
    case UiKey::Right:
      if (focused && st.panelOpen) response = StepValue(ctx, *focused, key == UiKey::Left ? -1 : 1);
      break;
    case UiKey::Other:
      break;
  }
  return response;
}
