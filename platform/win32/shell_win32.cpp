#include <windows.h>
#include <shellapi.h>

#include <string>

#include "platform/shell.h"

namespace plat {

void OpenWebAddress(const std::u16string& address) {
  // explorer.exe by its full path, so that no program of that name in the
  // current or the game folder is started in its place. The system's own
  // Windows folder: in a terminal-server session GetWindowsDirectory names a
  // per-user folder that has no explorer.exe.
  wchar_t folder[MAX_PATH + 1];
  const UINT length = GetSystemWindowsDirectoryW(folder, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return;
  std::wstring explorer(folder, length);
  if (explorer.back() != L'\\') explorer += L'\\';
  explorer += L"explorer.exe";
  const std::wstring quoted =
      L"\"" + std::wstring(address.begin(), address.end()) + L"\"";
  // The window that was clicked, as the owner of any message the shell shows.
  ShellExecuteW(GetActiveWindow(), L"open", explorer.c_str(), quoted.c_str(), nullptr,
                SW_SHOWNORMAL);
}

}  // namespace plat
