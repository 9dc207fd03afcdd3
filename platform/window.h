// Window mode: the borderless window and its message loop.
#pragma once

#include <string>

// Runs the window until it is destroyed; returns the exit code. The native
// Linux program has no window: it says so on standard error and returns 1.
int RunWindowMode(int showCommand);

// Brings the window of another launcher running from this folder to the
// front (restoring it when it is minimised). False when there is none.
bool BringLauncherWindowToFront(const std::u16string& folder);
