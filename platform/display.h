// The primary display's modes (EnumDisplaySettingsW).
#pragma once

#include <cstdint>

// One mode of a display: its size in pixels and its colour depth.
struct DisplayMode {
  int32_t width = 0, height = 0, bitsPerPixel = 0;
};

namespace plat {

bool CurrentDisplayMode(DisplayMode* mode);
bool DisplayModeAt(int index, DisplayMode* mode);

}  // namespace plat
