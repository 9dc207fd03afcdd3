// The program's start: process-wide values, log, left-over launcher, command
// line, language, then the headless run or the window.
#pragma once

#include <string>

// Returns the exit code: window mode 0 (or 1 where there is no window);
// headless 0 up to date, 1 failed, 2 the launcher was replaced.
int LauncherMain(const std::u16string& commandLine, int showCommand);
