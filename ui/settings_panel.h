// The settings sheet drawn over the main screen while the panel is open.
#pragma once

#include <string>

#include "ui/primitives.h"

// Dims the client area of width x height device pixels below the title bar
// and draws the panel with the current game settings, registering its regions
// (its own background first, then its controls).
void PaintSettingsPanel(Painter& p, float width, float height);

// The value a control of the panel shows: a selector's text (by either of its
// arrows), a slider's number; empty for the other controls.
std::u16string PanelValueText(int32_t action);
