// The game client among the system's processes: by file name in a toolhelp
// snapshot, then by the program the process runs. A process counts when its
// full image path, however long, is the game folder's client: the same path
// without regard to case, or the same file (volume serial number and file
// index), which another spelling of the folder (a short 8.3 name, a subst
// drive, a share) names too. A process that cannot be opened, or whose image
// cannot be read, does not count: any user may deny everyone access to his
// own process, and a client the launcher cannot see holds its file open, so
// the file cannot be replaced under it anyway (the replace fails, the run
// says so).
#include <windows.h>
#include <tlhelp32.h>

#include "core/process_values.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "update/guard/game_process.h"

namespace {

std::u16string FromWide(const wchar_t* text, size_t length) {
  return std::u16string(reinterpret_cast<const char16_t*>(text), length);
}

// A regular file's identity; false when it has none the system tells.
bool FileIdentity(const std::u16string& path, uint64_t* volume, uint64_t* index) {
  plat::FileAttributes attributes;
  if (!plat::QueryAttributes(path, &attributes) || attributes.link || attributes.directory)
    return false;
  if (attributes.volume == 0 && attributes.fileIndex == 0) return false;
  *volume = attributes.volume;
  *index = attributes.fileIndex;
  return true;
}

bool RunsThisClient(DWORD processId) {
  const std::u16string image = plat::ProcessImagePath(processId);
  if (image.empty()) return false;
  if (IsThisGameClientPath(image)) return true;
  uint64_t imageVolume = 0, imageIndex = 0, clientVolume = 0, clientIndex = 0;
  return FileIdentity(image, &imageVolume, &imageIndex) &&
         FileIdentity(GameFolder + kGameClientName, &clientVolume, &clientIndex) &&
         imageVolume == clientVolume && imageIndex == clientIndex;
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
    found = RunsThisClient(entry.th32ProcessID);
  }
  CloseHandle(snapshot);
  return found;
}
