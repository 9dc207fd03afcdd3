/*
 * Asks the system for the current or a numbered mode of the default display and copies out its
 * size and colour depth; on failure *mode is untouched.
 */
#include <windows.h>

#include "platform/display.h"

namespace plat {

namespace {

bool Enumerate(DWORD which, DisplayMode* mode) {
  DEVMODEW record;
  ZeroMemory(&record, sizeof record);
  record.dmSize = sizeof record;
  if (!EnumDisplaySettingsW(nullptr, which, &record)) return false;
  mode->width = static_cast<int32_t>(record.dmPelsWidth);
  mode->height = static_cast<int32_t>(record.dmPelsHeight);
  mode->bitsPerPixel = static_cast<int32_t>(record.dmBitsPerPel);
  return true;
}

}  // namespace

bool CurrentDisplayMode(DisplayMode* mode) { return Enumerate(ENUM_CURRENT_SETTINGS, mode); }

bool DisplayModeAt(int index, DisplayMode* mode) {
  // A negative index must not reach the cast: -1 would become ENUM_CURRENT_SETTINGS and return the
  // current mode.
  return index >= 0 && Enumerate(static_cast<DWORD>(index), mode);
}

}  // namespace plat
