// The mark that makes the window's live status line a live region for UI
// Automation clients such as Narrator: LiveSetting "polite" on its child,
// set through the system's annotation service (IAccPropServices), so that
// EVENT_OBJECT_LIVEREGIONCHANGED on that child is read out. Calls come on
// the window thread, which has COM.
#pragma once

#include <windows.h>

// Puts the mark on the client area's child childId (1..n), moving it from the
// child that had it. False when the service is missing or refuses.
bool MarkLiveRegion(HWND window, LONG childId);

// Takes the mark away and lets the service go (the window is going).
void ClearLiveRegion(HWND window);
