// Window mode: the borderless window and its message loop.
#pragma once

// Runs the window until it is destroyed; returns the exit code. The native
// Linux program has no window: it says so on standard error and returns 1.
int RunWindowMode(int showCommand);
