#include "platform/win32/delete_open_file.h"

namespace plat::win32 {

namespace {

bool SetAttributes(HANDLE file, DWORD attributes) {
  FILE_BASIC_INFO basic{};  // times of 0 stay as they are
  basic.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
  return SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic);
}

}  // namespace

bool DeleteOpenFile(HANDLE file, bool mayWriteAttributes) {
  FILE_DISPOSITION_INFO_EX ignoringMark{};
  ignoringMark.Flags =
      FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE;
  if (SetFileInformationByHandle(file, FileDispositionInfoEx, &ignoringMark,
                                 sizeof ignoringMark)) {
    return true;
  }
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  FILE_BASIC_INFO basic{};
  const bool marked = mayWriteAttributes &&
                      GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) &&
                      (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) &&
                      SetAttributes(file, basic.FileAttributes & ~FILE_ATTRIBUTE_READONLY);
  if (SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition)) {
    return true;
  }
  const DWORD error = GetLastError();
  if (marked) SetAttributes(file, basic.FileAttributes);
  SetLastError(error);
  return false;
}

}  // namespace plat::win32
