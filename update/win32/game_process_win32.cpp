// The game client among the system's processes: by file name in a toolhelp
// snapshot, then by full image path.
#include <windows.h>
#include <tlhelp32.h>

#include "update/guard/game_process.h"

namespace {

std::u16string FromWide(const wchar_t* text, size_t length) {
  return std::u16string(reinterpret_cast<const char16_t*>(text), length);
}

// Whether the process is this installation's game client; a process that
// cannot be opened counts, erring on the side of waiting.
bool MatchesThisClient(DWORD processId) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  if (!process) return true;
  wchar_t image[260];
  DWORD length = 260;
  bool match = false;
  if (QueryFullProcessImageNameW(process, 0, image, &length)) {
    match = IsThisGameClientPath(FromWide(image, length));
  }
  CloseHandle(process);
  return match;
}

}  // namespace

bool IsGameRunning() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32W entry;
  entry.dwSize = sizeof(entry);
  bool found = false;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && !found;
       more = Process32NextW(snapshot, &entry)) {
    if (!IsGameClientName(FromWide(entry.szExeFile, wcslen(entry.szExeFile)))) continue;
    found = MatchesThisClient(entry.th32ProcessID);
  }
  CloseHandle(snapshot);
  return found;
}
