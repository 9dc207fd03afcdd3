/*
 * Holds the start-up values; a launcher path without a backslash leaves GameFolder empty, so file
 * paths become relative.
 */
#include "core/process_values.h"

std::u16string LauncherPath;
std::u16string GameFolder;
float DpiScale = 1.0f;

void SetLauncherPath(const std::u16string& path) {
  LauncherPath = path;
  size_t slash = path.find_last_of(u'\\');
  GameFolder = slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
}
