// The folder's lock is launcher.lock in the folder, opened shared with no one
// and deleted when its handle closes, however the process ends. Holding it
// is the lock: a second launcher's open meets a sharing violation. What else
// may be at the name (a file left by a system that went down, a link, a
// folder, another account's file) is looked at through a handle that asks for
// the attributes and the owner only, which no sharing refuses.
#include <windows.h>

#include "platform/clock.h"
#include "platform/folder_lock.h"
#include "platform/win32/administrators.h"
#include "platform/win32/private_security.h"
#include "platform/win32/wide_path.h"

namespace plat {

namespace {

enum class AtName { Nothing, OwnFile, Foreign };

// What holds the name: nothing, a file of the launcher's own (one name, the
// administrators' own), or anything else.
AtName LookAtName(const std::wstring& path) {
  HANDLE item = CreateFileW(path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                            nullptr);
  if (item == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? AtName::Nothing
                                                                           : AtName::Foreign;
  }
  BY_HANDLE_FILE_INFORMATION info;
  const bool own = GetFileInformationByHandle(item, &info) &&
                   (info.dwFileAttributes &
                    (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0 &&
                   info.nNumberOfLinks == 1 && win32::IsAdministratorsOwner(item);
  CloseHandle(item);
  return own ? AtName::OwnFile : AtName::Foreign;
}

// Removes a foreign item at the name: a link itself (never its target), an
// empty folder, a file. False when it stays.
bool RemoveForeign(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return RemoveDirectoryW(path.c_str());
  if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  return DeleteFileW(path.c_str());
}

// One try at the lock.
LockResult TryOnce(const std::wstring& path, HANDLE* held) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    *held = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0,
                        win32::PrivateFileSecurity(), CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (*held != INVALID_HANDLE_VALUE) return LockResult::Acquired;
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS &&
        error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) {
      return LockResult::Unavailable;
    }
    switch (LookAtName(path)) {
      case AtName::Nothing:
        // Access denied with nothing there: no right to make a file here.
        if (error == ERROR_ACCESS_DENIED) return LockResult::Unavailable;
        continue;
      case AtName::OwnFile:
        // Another launcher's open lock refuses the delete (or is being
        // deleted as it closes); one a stopped system left goes.
        if (!DeleteFileW(path.c_str())) return LockResult::HeldByAnother;
        continue;
      case AtName::Foreign:
        if (!RemoveForeign(path)) return LockResult::NameTaken;
        continue;
    }
  }
  return LockResult::NameTaken;
}

}  // namespace

FolderLock::~FolderLock() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

LockResult FolderLock::TryAcquire(const std::u16string& folder) { return Take(folder, 0); }

LockResult FolderLock::Acquire(const std::u16string& folder, uint32_t timeoutMs) {
  return Take(folder, timeoutMs);
}

LockResult FolderLock::Take(const std::u16string& folder, uint32_t timeoutMs) {
  if (handle_ != -1) return LockResult::Acquired;
  const std::wstring path = win32::FilePath(folder + kFolderLockName);
  if (path.empty()) return LockResult::Unavailable;
  for (uint32_t waited = 0;; waited += 50) {
    HANDLE held = INVALID_HANDLE_VALUE;
    const LockResult result = TryOnce(path, &held);
    if (result == LockResult::Acquired) handle_ = reinterpret_cast<intptr_t>(held);
    if (result != LockResult::HeldByAnother || (timeoutMs != UINT32_MAX && waited >= timeoutMs)) {
      return result;
    }
    SleepMs(50);
  }
}

}  // namespace plat
