// The attribute query and the removal of a link: what a path names, read
// without following a reparse point at its end.
#include <windows.h>
#undef DeleteFile

#include "platform/fs.h"
#include "platform/win32/wide_path.h"

namespace plat {

using win32::FilePath;

namespace {

uint64_t Combine(DWORD high, DWORD low) { return (static_cast<uint64_t>(high) << 32) | low; }

bool IsReparsePoint(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

// An empty wide path stands for a path the system must not see.
bool Refused(const std::wstring& path) {
  if (!path.empty()) return false;
  SetLastError(ERROR_INVALID_NAME);
  return true;
}

}  // namespace

bool QueryAttributes(const std::u16string& path, FileAttributes* out) {
  std::wstring wide = FilePath(path);
  if (Refused(wide)) return false;
  *out = FileAttributes{};
  // GetFileAttributesExW reports a link's own attributes, never its target's
  // (Wine's handles of a Unix link report the target's).
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) return false;
  out->link = IsReparsePoint(data.dwFileAttributes);
  out->directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !out->link;
  out->readOnly = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  out->size = Combine(data.nFileSizeHigh, data.nFileSizeLow);
  out->lastWriteTime =
      Combine(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime);
  if (out->link || out->directory) return true;
  // A file's names and id need one handle, opened for attributes only (no
  // sharing conflict, no right to the bytes) on the item itself; its size and
  // time are then those of the object the id names. Items that open for
  // nothing (the paging file) keep one name and no id.
  HANDLE item = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (item == INVALID_HANDLE_VALUE) return true;
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(item, &info) != FALSE;
  CloseHandle(item);
  if (!known) return true;
  // Something else took the name meanwhile: reported as what it is now.
  out->link = IsReparsePoint(info.dwFileAttributes);
  out->directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !out->link;
  out->size = out->directory ? 0 : Combine(info.nFileSizeHigh, info.nFileSizeLow);
  out->lastWriteTime =
      Combine(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime);
  out->links = info.nNumberOfLinks;
  out->volume = info.dwVolumeSerialNumber;
  out->fileIndex = Combine(info.nFileIndexHigh, info.nFileIndexLow);
  return true;
}

bool RemoveLink(const std::u16string& path) {
  std::wstring wide = FilePath(path);
  if (Refused(wide)) return false;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if (!IsReparsePoint(attributes)) {
    SetLastError(ERROR_NOT_A_REPARSE_POINT);
    return false;
  }
  // A link to a folder or a junction is removed as a folder: the reparse
  // point goes, its target is never entered.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return RemoveDirectoryW(wide.c_str()) != FALSE;
  return DeleteFileW(wide.c_str()) != FALSE;
}

}  // namespace plat
