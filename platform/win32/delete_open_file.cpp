/*
 * Deletes a file through its open handle in two stages. The newer disposition is tried first; if
 * it fails for whatever reason, the older one follows, with the read-only mark lifted around it
 * where that is possible.
 */
#include "platform/win32/delete_open_file.h"

namespace plat::win32 {

namespace {

// Windows 10 1809's disposition, named here since the headers give it only to
// programs built for Windows 10 and later.
constexpr auto kDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr DWORD kDispositionDelete = 0x1;
constexpr DWORD kDispositionIgnoreReadOnly = 0x10;
struct DispositionInfoEx {
  DWORD flags;
};

bool SetAttributes(HANDLE file, DWORD attributes) {
  FILE_BASIC_INFO basic{};  // times of 0 stay as they are
  // Attributes of 0 would mean "leave unchanged", so a file whose only attribute was read-only
  // (0x1 with the mark cleared is 0) gets NORMAL instead.
  basic.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
  return SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic);
}

}  // namespace

bool DeleteOpenFile(HANDLE file, bool mayWriteAttributes) {
  DispositionInfoEx ignoringMark{kDispositionDelete | kDispositionIgnoreReadOnly};
  if (SetFileInformationByHandle(file, kDispositionInfoEx, &ignoringMark, sizeof ignoringMark)) {
    return true;
  }
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  FILE_BASIC_INFO basic{};
  // True only when the mark was there and was really taken off, so the failure path restores
  // nothing it did not change.
  const bool marked = mayWriteAttributes &&
                      GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) &&
                      (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) &&
                      SetAttributes(file, basic.FileAttributes & ~FILE_ATTRIBUTE_READONLY);
  if (SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition)) {
    return true;
  }
  // Saved because putting the attributes back may overwrite the error the caller is to see.
  const DWORD error = GetLastError();
  if (marked) SetAttributes(file, basic.FileAttributes);
  SetLastError(error);
  return false;
}

}  // namespace plat::win32
