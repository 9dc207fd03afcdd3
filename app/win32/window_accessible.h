// The window's accessible object (MSAA IAccessible): the controls and texts
// of ui/accessible_items.h as the children of the client area, for screen
// readers, and the events that tell them what changed.
#pragma once

#include <windows.h>

#include <functional>
#include <vector>

#include "ui/accessible_items.h"

// What the object asks of the window; every call comes on the window thread.
struct AccessibleHost {
  HWND window = nullptr;
  std::function<std::vector<AccessibleItem>()> items;  // the screen on show
  std::function<void(int32_t action)> run;             // a control's default action
  std::function<void(int32_t action)> focus;           // the keyboard focus onto a control
};

// The answer to WM_GETOBJECT: the object for OBJID_CLIENT, 0 (the system's
// default handling) for any other object or when oleacc is missing.
LRESULT AnswerGetObject(AccessibleHost& host, WPARAM wParam, LPARAM lParam);

// Announces the differences between two lists of the window's items: a new
// screen, names (the live status line, marked as a polite live region),
// values, states and the focus. Called whenever what the items show may have
// changed, whether or not the window paints (it may be minimised).
void AnnounceAccessibleChanges(HWND window, const std::vector<AccessibleItem>& before,
                               const std::vector<AccessibleItem>& after);

// The window is going: clients that still hold the object get errors from now
// on, and the live region's mark is taken away.
void DisconnectAccessible(HWND window);
