/*
 * Finds what a click at a client point would act on by searching the paint's regions from last
 * drawn to first.
 */
#include "ui/hit_regions.h"

int32_t HitTest(const HitRegions& regions, bool panelOpen, int x, int y) {
  const float px = static_cast<float>(x);
  const float py = static_cast<float>(y);
  for (auto it = regions.rbegin(); it != regions.rend(); ++it) {
    if (panelOpen &&
        (it->action == UiAction::OpenSettings || it->action == UiAction::StartGame ||
         it->action == UiAction::PauseResume || it->action == UiAction::InstallHere ||
         it->action == UiAction::InstallChosen)) {
      continue;
    }
    // Half-open edges: left 10 and width 5 hold 10 to 14, not 15.
    if (it->left <= px && px < it->left + it->width && it->top <= py &&
        py < it->top + it->height) {
      return it->action;
    }
  }
  return UiAction::None;
}
