// The launcher's one screen: title bar, background picture, status line,
// progress bar, the pause button while an update runs or is paused, and
// START GAME, with the settings panel on top when it is open.
#pragma once

#include "ui/canvas.h"
#include "ui/ui_fonts.h"
#include "ui/window_input.h"

// Paints the whole client area of width x height device pixels and rebuilds
// state.regions. Reads the status board (under its lock) and, with the panel
// open, the game settings. background may be null (the band then shows the
// backdrop colour). fonts are the families chosen at start.
void PaintWindow(Canvas& canvas, float width, float height, float scale,
                 const CanvasImage* background, WindowState& state,
                 const UiFonts& fonts = NamedUiFonts());

// The START GAME look of one board state.
struct StartButtonLook {
  Argb top, bottom;  // vertical gradient over the button's height
  Argb border;
  uint32_t caption;  // 0xRRGGBB
};
// Enabled when the last run succeeded and none is busy; hovered only when enabled.
StartButtonLook StartButtonLookFor(bool enabled, bool hovered);
