// The program's start: process-wide values, log, left-over launcher, command
// line, language, then the headless run or the window.
#pragma once

#include <string>

// Returns the exit code: window mode 0 (or 1 where there is no window);
// headless 0 up to date, 1 failed, 2 the launcher was replaced.
int LauncherMain(const std::u16string& commandLine, int showCommand);

// The player closed the window: sets QuitRequested, so that the update run and
// the START GAME requests stop at their next look at it, and ends the process
// at once if it has not ended by itself within half a second, whatever its
// threads (the window's included) still wait for. Any thread; only the first
// call counts.
void BeginLauncherEnd();
