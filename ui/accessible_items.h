// What a screen reader learns about the window: every control and text of
// the screen on show, with its name in the game's language, its role, its
// value and its states. The platform serves this list as the window's
// accessible children and announces what changes between two paints.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/canvas.h"
#include "ui/window_input.h"

enum class AccessibleRole { PushButton, CheckBox, Slider, SpinButton, StaticText, ProgressBar };

struct AccessibleItem {
  int32_t action = 0;  // the control's action (a selector by its left arrow); 0 for a text
  AccessibleRole role = AccessibleRole::StaticText;
  std::u16string name;
  std::u16string value;
  RectF bounds;  // client pixels, as the last paint laid the control out
  bool focusable = false;
  bool focused = false;   // the keyboard's focus is on it
  bool disabled = false;  // START GAME while it takes no press
  bool checked = false;   // the ticked check box
  bool live = false;      // the status line: its changes are announced
};

// In reading order: the title bar, then the status line, the progress bar,
// the pause button (while on show) and START GAME; with the panel open its
// controls take the place of the gear, the pause button and START GAME.
// Reads the status board (under its lock) and the settings.
std::vector<AccessibleItem> AccessibleItems(const WindowState& state, float scale);

// What changed from one list to the next, for the platform's announcements.
struct AccessibleChanges {
  bool reordered = false;         // other items: the screen changed
  std::vector<size_t> names;      // items whose name changed (the live status line among them)
  std::vector<size_t> values;     // items whose value changed
  std::vector<size_t> states;     // items whose states changed
  int focus = -1;                 // the item that took the focus, -1 when none did
};
AccessibleChanges CompareAccessibleItems(const std::vector<AccessibleItem>& before,
                                         const std::vector<AccessibleItem>& after);
