// The scale the window opens at: that of the monitor it opens on, where the
// system can tell it (the program also runs on Windows 7, so the newer calls
// are looked up at run time).
#pragma once

#include <windows.h>

// The scale (1.0 at 96 pixels per inch) of the monitor that holds the point:
// GetDpiForMonitor (Windows 8.1 and later), else the system's LOGPIXELSX.
float MonitorScaleAt(POINT point);

// The scale Windows gives the window (GetDpiForWindow, Windows 10 1607 and
// later); 0 when the system cannot tell.
float WindowScale(HWND window);
