// The primary display's modes (EnumDisplaySettingsW).
#pragma once

#include "settings/display_modes.h"

namespace plat {

bool CurrentDisplayMode(DisplayMode* mode);
bool DisplayModeAt(int index, DisplayMode* mode);

}  // namespace plat
