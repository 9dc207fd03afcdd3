// The core's UTF-16 text as the wide strings of the Windows API.
#pragma once

#include <string>

#include "platform/win32/extended_path.h"

namespace plat::win32 {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide text is UTF-16");

// The path for a system call; empty (so that the call fails) when it holds a
// zero unit, which the system would otherwise read as the path's end.
inline std::wstring WidePath(const std::u16string& path) {
  if (path.find(u'\0') != std::u16string::npos) return {};
  return std::wstring(reinterpret_cast<const wchar_t*>(path.data()), path.size());
}

// A path for a file call: WidePath of the extended form (ExtendedPath), so
// that the call reaches exactly the named item, however deep.
inline std::wstring FilePath(const std::u16string& path) { return WidePath(ExtendedPath(path)); }

inline std::u16string FromWide(const wchar_t* text, size_t length) {
  return std::u16string(reinterpret_cast<const char16_t*>(text), length);
}

}  // namespace plat::win32
