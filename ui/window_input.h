// What the window does with the pointer, the keys and the actions, over plain
// inputs. The platform's window procedure turns messages into these calls and
// carries out the response.
#pragma once

#include <cstdint>
#include <functional>

#include "launch/game_start.h"
#include "settings/settings_save.h"
#include "ui/hit_regions.h"

// Where the player's pause stands: none, the run asked to stop and still
// ending, or stopped (a new run resumes).
enum class PauseStep { Off, Stopping, Paused };

// Window-thread state; no other thread touches it.
struct WindowState {
  bool panelOpen = false;
  int32_t hoverAction = 0;    // the action under the pointer; the panel background counts as 0
  int32_t pressedAction = 0;  // the action under the pointer at the press; a slider while dragged
  int32_t focusAction = 0;    // the keyboard's control (a selector by its left arrow); 0: none
  bool focusShown = false;    // the focus mark shows once the keyboard has moved the focus
  bool gameStarting = false;  // the START GAME requests run; the button takes no second press
  bool settingsSaving = false;  // the panel's save runs; the panel takes no press meanwhile
  PauseStep pause = PauseStep::Off;
  bool resumeWanted = false;  // resume was pressed while the paused run was still ending
  bool runRepairs = false;    // the run a resume starts again hashes every file (a repair)
  HitRegions regions;         // rebuilt by every paint
};

// The operations the actions reach outside the window. DefaultActionServices
// wires the real ones; tests put their own in.
struct ActionServices {
  std::function<void()> openWebsite;
  std::function<bool()> beginGameStart;  // false when the requests could not be begun
  std::function<GameStartOutcome()> takeGameStart;  // Running until they end, then once their outcome
  std::function<void(bool repair)> startWorker;
  std::function<void()> loadSettings;
  std::function<bool()> beginSettingsSave;  // false when the save could not be begun
  std::function<SettingsSaveOutcome()> takeSettingsSave;  // Running until it ends, then once its outcome
  std::function<void()> syncLanguage;
  // Installs the launcher into a folder of its own (the default one, or one
  // the player picks) and starts it there: true when that one runs now.
  std::function<bool(bool choose)> installLauncher;
};

const ActionServices& DefaultActionServices();

enum class WindowCommand { None, Minimise, Destroy };
enum class CursorShape { Unchanged, Arrow, Hand };

// What the platform must do after one input.
struct UiResponse {
  bool invalidate = false;  // repaint the whole client area, without erase
  bool capture = false;     // take the mouse capture
  bool trackLeave = false;  // ask for a mouse-leave notification
  CursorShape cursor = CursorShape::Unchanged;
  WindowCommand command = WindowCommand::None;
};

// Everything one input needs: the window state, the scale and the services.
// The game settings and the status board are the process-wide ones.
struct UiContext {
  WindowState& state;
  float scale;
  const ActionServices& services;
};

// Drag areas: true when the client point is a place that moves the window
// (an empty spot of the title bar, or of the picture while the panel is closed).
bool IsDragArea(const WindowState& state, float scale, int x, int y);

// Sets the volume of the slider being dragged from the pointer's x.
void DragSlider(UiContext& ctx, int x);

// Carries out one action id.
UiResponse RunAction(UiContext& ctx, int32_t action);

// Called at every status tick: once the START GAME requests have ended, closes
// the window when the game started and starts a new run when they sent the
// launcher back to waiting.
UiResponse OnGameStartTick(UiContext& ctx);

// Called at every status tick: once the settings save has ended, closes the
// panel and shows on the status line whether it worked.
UiResponse OnSettingsSaveTick(UiContext& ctx);

UiResponse OnMouseMove(UiContext& ctx, int x, int y);
UiResponse OnButtonDown(UiContext& ctx, int x, int y);
// The capture is always released by the caller first.
UiResponse OnButtonUp(UiContext& ctx, int x, int y);
UiResponse OnMouseLeave(UiContext& ctx);

enum class UiKey { Escape, Enter, Space, Tab, BackTab, Left, Right, Other };
// Tab and Shift+Tab walk the controls in reading order; Enter and Space act
// on the focused one (Enter without a focus, or on START GAME, starts the
// game; on a value of the panel it saves); Left and Right change the focused
// value; Escape closes the panel unsaved.
UiResponse OnKeyDown(UiContext& ctx, UiKey key);
