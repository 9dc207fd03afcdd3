/*
 * Removes a folder only when it is a real directory: a file, a missing path or a junction gives
 * false, and RemoveDirectoryW itself refuses one with entries.
 */
#include "platform/folder_removal.h"

#include <windows.h>

#include "platform/win32/wide_path.h"

namespace plat {

bool RemoveEmptyFolder(const std::u16string& path) {
  const std::wstring wide = win32::FilePath(path);
  if (wide.empty()) return false;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return false;
  }
  return RemoveDirectoryW(wide.c_str()) != 0;
}

}  // namespace plat
