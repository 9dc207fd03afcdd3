// The resolutions offered to the player.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "platform/display.h"

// Where the modes come from: the platform's enumeration, or a table in tests.
struct DisplayModeSource {
  std::function<bool(DisplayMode*)> current;        // false when unknown
  std::function<bool(int, DisplayMode*)> byIndex;   // false past the last mode
};
DisplayModeSource SystemDisplayModes();

std::pair<int32_t, int32_t> DefaultResolution(const DisplayModeSource& source);
std::pair<int32_t, int32_t> DefaultResolution();

// Fills the list (32-bit modes of at least 800 x 600, plus the configured one,
// sorted) and the position of the configured mode.
void ListDisplayModes(const DisplayModeSource& source, int32_t width, int32_t height,
                      std::vector<std::pair<int32_t, int32_t>>* resolutions, int32_t* index);
void ListDisplayModes(int32_t width, int32_t height);
