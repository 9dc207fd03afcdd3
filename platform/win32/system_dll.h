// System DLLs that are not known DLLs (WinHTTP, BCrypt, GDI+, dwmapi) are loaded
// by full path from the system folder, never from the program's folder: the
// launcher runs elevated in a folder ordinary users could once write.
#pragma once

#include <windows.h>

// The module, or null when it cannot be loaded from the system folder.
HMODULE LoadSystemDll(const wchar_t* fileName);

// The module loaded by its name from the system only
// (LOAD_LIBRARY_SEARCH_SYSTEM32), so that a DLL the system keeps side by side
// (GDI+) is found where the system keeps it; where the flag is unknown
// (Windows 7 without its update), LoadSystemDll. Null when it cannot be
// loaded; GetLastError says why.
HMODULE LoadSystemDllByName(const wchar_t* fileName);

// A function of a system DLL, cast to the caller's pointer type; null when the
// DLL or the function is missing.
template <typename Fn>
Fn SystemFunction(const wchar_t* dll, const char* name) {
  HMODULE module = LoadSystemDll(dll);
  return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)))
                : nullptr;
}
