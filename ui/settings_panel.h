// The settings sheet drawn over the main screen while the panel is open.
#pragma once

#include <cstdint>
#include <string>

#include "ui/primitives.h"

// Dims the client area of width x height device pixels below the title bar
// and draws the panel with the current game settings, registering its regions
// (its own background first, then its controls).
void PaintSettingsPanel(Painter& p, float width, float height);

// The speed limit as the panel shows it: "Off", the panel's steps in whole
// MB/s, and a value of launcher.cfg between them as it is ("750 KB/s",
// "2.9 MB/s"). MB and KB are 1024 times the next unit, as in the status line.
std::u16string RateText(int64_t kib);

// The value a control of the panel shows: a selector's text (by either of its
// arrows), a slider's number; empty for the other controls.
std::u16string PanelValueText(int32_t action);
