// Whether the test runs under Wine, which some tests must tell from Windows
// (it keeps no rights, lacks fonts, refuses some long paths).
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

inline bool UnderWine() {
#ifdef _WIN32
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}
