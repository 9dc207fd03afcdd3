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
