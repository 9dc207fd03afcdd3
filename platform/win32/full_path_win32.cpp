/*
 * Turns a path into an absolute Windows path with backslashes only and no trailing one past the
 * first three characters; an empty path means the current folder, and a failure gives an empty
 * string.
 */
#include "platform/full_path.h"

#include <windows.h>

#include <vector>

#include "platform/win32/wide_path.h"

namespace plat {

std::u16string FullPath(const std::u16string& path) {
  std::wstring wide = win32::WidePath(path.empty() ? u"." : path);
  if (wide.empty()) return {};
  DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return {};
  std::vector<wchar_t> buffer(needed + 1);
  DWORD length = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(),
                                  nullptr);
  // On success the length excludes the terminator; a value of the buffer's size or more means the
  // path grew between the calls.
  if (length == 0 || length >= buffer.size()) return {};
  std::u16string result = win32::FromWide(buffer.data(), length);
  for (char16_t& unit : result) {
    if (unit == u'/') unit = u'\\';
  }
  // A drive's root keeps its "\" ("C:\"); any other folder loses it.
  while (result.size() > 3 && result.back() == u'\\') result.pop_back();
  return result;
}

}  // namespace plat
