// The Windows program's entry.
#include <windows.h>

#include <string>

#include "app/startup.h"

namespace {

// The launcher runs elevated in a folder that ordinary users could once write:
// no DLL may be looked up beside it or in the current folder. Only the system
// folder stays on the search path.
void RestrictDllSearch() {
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  // Resolved at run time: systems without the update that brought it lack the
  // import.
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  auto setDefault = kernel ? reinterpret_cast<SetDefaultDllDirectoriesFn>(reinterpret_cast<void*>(
                                 GetProcAddress(kernel, "SetDefaultDllDirectories")))
                           : nullptr;
  if (setDefault) setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
  SetDllDirectoryW(L"");
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR commandLine, int showCommand) {
  RestrictDllSearch();
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  std::u16string line =
      commandLine ? std::u16string(reinterpret_cast<const char16_t*>(commandLine)) : std::u16string();
  return LauncherMain(line, showCommand);
}
