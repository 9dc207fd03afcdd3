// There is no display-mode enumeration here: callers fall back to their
// defaults and to the configured mode.
#include "platform/display.h"

namespace plat {

bool CurrentDisplayMode(DisplayMode*) { return false; }
bool DisplayModeAt(int, DisplayMode*) { return false; }

}  // namespace plat
