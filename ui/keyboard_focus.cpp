/*
 * Derives the Tab order and the focus box from two fixed tables and the regions the last paint
 * registered. The tables set the order, while the regions decide which rows are present, so
 * nothing here keeps state and a result is only as current as the regions passed in. Holds ties
 * both arrows of a selector to one row.
 */
#include "ui/keyboard_focus.h"

#include <algorithm>

namespace {

using namespace UiAction;

// Reading order: the title bar from left to right, the pause button (or the
// install buttons) under the progress bar, then START GAME; in the
// panel the left column top to bottom, the right column, then the buttons.
constexpr FocusControl kMainScreen[] = {
    {Website, 0, 0},     {OpenSettings, 0, 0},  {Minimise, 0, 0}, {Close, 0, 0},
    {PauseResume, 0, 0}, {InstallHere, 0, 0},   {InstallChosen, 0, 0}, {StartGame, 0, 0},
};
// A slider names itself as both prev and next, so Left and Right run the same action.
constexpr FocusControl kPanel[] = {
    {ResolutionPrev, ResolutionPrev, ResolutionNext},
    {ModePrev, ModePrev, ModeNext},
    {SoftwareCursor, 0, 0},
    {ShadowsPrev, ShadowsPrev, ShadowsNext},
    {ViewDistancePrev, ViewDistancePrev, ViewDistanceNext},
    {MusicSlider, MusicSlider, MusicSlider},
    {EffectsSlider, EffectsSlider, EffectsSlider},
    {RatePrev, RatePrev, RateNext},
    {LanguagePrev, LanguagePrev, LanguageNext},
    {FontSizePrev, FontSizePrev, FontSizeNext},
    {RepairFiles, 0, 0},
    {Cancel, 0, 0},
    {Save, 0, 0},
};

bool Registered(const HitRegions& regions, int32_t action) {
  return std::any_of(regions.begin(), regions.end(),
                     [&](const HitRegion& r) { return r.action == action; });
}

bool Holds(const FocusControl& c, int32_t action) {
  return c.action == action || c.prev == action || c.next == action;
}

}  // namespace

std::vector<FocusControl> FocusOrder(const HitRegions& regions, bool panelOpen) {
  std::vector<FocusControl> order;
  auto add = [&](const auto& table) {
    for (const FocusControl& c : table)
      if (Registered(regions, c.action)) order.push_back(c);
  };
  if (panelOpen)
    add(kPanel);
  else
    add(kMainScreen);
  return order;
}

const FocusControl* FocusControlOf(int32_t action) {
  // Rows without arrows hold 0 in prev and next, so None would otherwise match the Website row.
  if (action == None) return nullptr;
  for (const FocusControl& c : kMainScreen)
    if (Holds(c, action)) return &c;
  for (const FocusControl& c : kPanel)
    if (Holds(c, action)) return &c;
  return nullptr;
}

bool IsValueControl(int32_t focused) {
  // The ids from 6 to 20 are contiguous, but the rate arrows are 26 and 27 and need their own
  // test.
  return (focused >= ResolutionPrev && focused <= FontSizeNext) || focused == RatePrev ||
         focused == RateNext;
}

RectF FocusBounds(const HitRegions& regions, int32_t focused) {
  const FocusControl* control = FocusControlOf(focused);
  RectF box{0, 0, 0, 0};
  if (!control) return box;
  float left = 0, top = 0, right = 0, bottom = 0;
  bool any = false;
  for (const HitRegion& r : regions) {
    if (!Holds(*control, r.action)) continue;
    // The first region seeds the box; growing it from zeros would stretch it to the window's
    // origin. Arrows at left 100 and 200, each 20 wide, give left 100 and width 120.
    if (!any) {
      left = r.left, top = r.top, right = r.left + r.width, bottom = r.top + r.height;
      any = true;
    } else {
      left = std::min(left, r.left);
      top = std::min(top, r.top);
      right = std::max(right, r.left + r.width);
      bottom = std::max(bottom, r.top + r.height);
    }
  }
  if (any) box = RectF{left, top, right - left, bottom - top};
  return box;
}
