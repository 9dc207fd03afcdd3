// Listed paths that name one file the same way on every system: the launcher
// keys, downloads and sweeps a file by its listed path, so a path that Windows
// would read differently (or as a device) is never taken from a file list.
#pragma once

#include <string_view>

// True for CON, PRN, AUX, NUL, COM1-9 and LPT1-9 (also with the superscript
// digits 1, 2 and 3) in any letter case, alone or before a dot, with any
// spaces before that dot: Windows opens the device for every one of them.
bool IsWindowsDeviceName(std::string_view segment);

// False when a segment of the UTF-8 path (the text between "/" or "\"
// separators) is empty (a leading or doubled separator, a trailing one), is
// ".", ends in a dot or a space, or is a device name.
bool IsPlainListedPath(std::string_view path);
