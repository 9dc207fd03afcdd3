// The keyboard's way through the window: which controls Tab reaches, in
// reading order, and what a focused control's keys do.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/canvas.h"
#include "ui/hit_regions.h"

// One control as the keyboard sees it. A selector is one control whose arrows
// are two regions: Left runs prev, Right runs next.
struct FocusControl {
  int32_t action;  // the control's own action (a selector's left arrow)
  int32_t prev;    // what Left runs; 0 when Left does nothing
  int32_t next;    // what Right runs; 0 when Right does nothing
};

// The controls of the screen on show, in Tab order, as far as the last paint
// registered them (the repair button only while no run is busy).
std::vector<FocusControl> FocusOrder(const HitRegions& regions, bool panelOpen);

// The control that holds an action (either arrow of a selector); null when none.
const FocusControl* FocusControlOf(int32_t action);

// True for the panel's value controls (selectors, check box, sliders), on
// which Enter is the default button (Save).
bool IsValueControl(int32_t focused);

// The box the focus mark goes around: every region of the control, joined.
// Empty (zero width) when the control is not on show.
RectF FocusBounds(const HitRegions& regions, int32_t focused);
