// Values set once at start-up, before any other thread exists, and only read
// afterwards.
#pragma once

#include <string>

// Full path of the running launcher ("\" between folders on every platform).
extern std::u16string LauncherPath;
// LauncherPath up to and including its last "\"; every file the launcher
// touches is this folder followed by a relative path.
extern std::u16string GameFolder;
// Screen pixels per inch / 96 in window mode; 1.0 otherwise. Set at start;
// afterwards only the window thread changes it (the window moved to a monitor
// of another scale) and only the window thread reads it.
extern float DpiScale;

// Sets LauncherPath and derives GameFolder from it.
void SetLauncherPath(const std::u16string& path);
