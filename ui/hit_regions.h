// The clickable rectangles that each paint registers while it draws, and the
// hit test over them.
#pragma once

#include <cstdint>
#include <vector>

// Action ids of the window's clickable things; 0 means nothing is there.
namespace UiAction {
constexpr int32_t None = 0, Website = 1, OpenSettings = 2, Minimise = 3, Close = 4,
                  StartGame = 5, ResolutionPrev = 6, ResolutionNext = 7, ModePrev = 8,
                  ModeNext = 9, SoftwareCursor = 10, ShadowsPrev = 11, ShadowsNext = 12,
                  ViewDistancePrev = 13, ViewDistanceNext = 14, MusicSlider = 15,
                  EffectsSlider = 16, LanguagePrev = 17, LanguageNext = 18, FontSizePrev = 19,
                  FontSizeNext = 20, RepairFiles = 21, Cancel = 22, Save = 23,
                  PanelBackground = 24, PauseResume = 25, RatePrev = 26, RateNext = 27,
                  InstallHere = 28, InstallChosen = 29;
}  // namespace UiAction

// One clickable rectangle in client pixels (logical layout times the scale).
struct HitRegion {
  float left = 0;
  float top = 0;
  float width = 0;
  float height = 0;
  int32_t action = 0;
};

// In drawing order: later regions lie on top of earlier ones.
using HitRegions = std::vector<HitRegion>;

// The action of the topmost region holding the client point (left and top
// edges inside, right and bottom outside), 0 when none. While the settings
// panel is open, the gear, START GAME, the pause button and the install
// buttons are passed over as if absent.
int32_t HitTest(const HitRegions& regions, bool panelOpen, int x, int y);
