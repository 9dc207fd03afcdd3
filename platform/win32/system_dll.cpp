#include "platform/win32/system_dll.h"

#include <string>

HMODULE LoadSystemDll(const wchar_t* fileName) {
  if (HMODULE loaded = GetModuleHandleW(fileName)) return loaded;
  wchar_t folder[MAX_PATH];
  UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  std::wstring path(folder, length);
  path += L'\\';
  path += fileName;
  // A full path with the altered search order resolves the DLL's own
  // dependencies from the system folder too.
  return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

HMODULE LoadSystemDllByName(const wchar_t* fileName) {
  if (HMODULE loaded = GetModuleHandleW(fileName)) return loaded;
  // By name, the loader consults the side-by-side store before the system
  // folder, and looks nowhere else.
  if (HMODULE loaded = LoadLibraryExW(fileName, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32))
    return loaded;
  // Windows 7 without the update that brought the flag refuses it as an
  // invalid parameter: the full path is all that is left there.
  if (GetLastError() != ERROR_INVALID_PARAMETER) return nullptr;
  return LoadSystemDll(fileName);
}
