/*
 * Picks a default screen resolution and builds the sorted list of resolutions for the settings.
 * Both jobs read modes through a DisplayModeSource, walking the index up from 0 until the source
 * returns false. The overloads without a source use the platform's modes, and the list overload
 * writes straight into the shared Settings.
 */
#include "settings/display_modes.h"

#include <algorithm>

#include "platform/display.h"
#include "settings/game_settings.h"

DisplayModeSource SystemDisplayModes() {
  return {[](DisplayMode* mode) { return plat::CurrentDisplayMode(mode); },
          [](int index, DisplayMode* mode) { return plat::DisplayModeAt(index, mode); }};
}

std::pair<int32_t, int32_t> DefaultResolution(const DisplayModeSource& source) {
  DisplayMode current;
  if (!source.current || !source.current(&current)) return {1024, 768};
  std::pair<int32_t, int32_t> result{current.width, current.height};
  if (current.height <= 1440 || !source.byIndex) return result;

  // A very high screen gets the widest 32-bit mode of its shape that is at
  // most 1440 pixels high.
  bool found = false;
  int32_t bestWidth = 0;
  DisplayMode mode;
  for (int index = 0; source.byIndex(index, &mode); ++index) {
    if (mode.bitsPerPixel != 32 || mode.height > 1440) continue;
    // Cross-multiplying compares the shapes exactly, and 64 bits keep the products from
    // overflowing. On a 3840 x 2160 screen, 2560 x 1440 passes because 2560 * 2160 and 1440 * 3840
    // are both 5529600.
    if (int64_t{mode.width} * current.height != int64_t{mode.height} * current.width) continue;
    if (found && mode.width <= bestWidth) continue;
    found = true;
    bestWidth = mode.width;
    result = {mode.width, mode.height};
  }
  // Without a matching mode this is still the current size, although it is higher than 1440.
  return result;
}

std::pair<int32_t, int32_t> DefaultResolution() { return DefaultResolution(SystemDisplayModes()); }

void ListDisplayModes(const DisplayModeSource& source, int32_t width, int32_t height,
                      std::vector<std::pair<int32_t, int32_t>>* resolutions, int32_t* index) {
  resolutions->clear();
  DisplayMode mode;
  for (int i = 0; source.byIndex && source.byIndex(i, &mode); ++i) {
    if (mode.bitsPerPixel != 32 || mode.width < 800 || mode.height < 600) continue;
    const std::pair<int32_t, int32_t> size{mode.width, mode.height};
    if (std::find(resolutions->begin(), resolutions->end(), size) == resolutions->end())
      resolutions->push_back(size);
  }
  const std::pair<int32_t, int32_t> configured{width, height};
  // The configured size goes in even when it is below 800 x 600 or the display does not report it,
  // so the search after the sort finds it.
  if (std::find(resolutions->begin(), resolutions->end(), configured) == resolutions->end())
    resolutions->push_back(configured);
  std::sort(resolutions->begin(), resolutions->end());
  *index = static_cast<int32_t>(
      std::find(resolutions->begin(), resolutions->end(), configured) - resolutions->begin());
}

void ListDisplayModes(int32_t width, int32_t height) {
  ListDisplayModes(SystemDisplayModes(), width, height, &Settings.resolutions,
                   &Settings.resolutionIndex);
}
