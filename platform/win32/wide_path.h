// The core's UTF-16 text as the wide strings of the Windows API.
#pragma once

#include <string>

namespace plat::win32 {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide text is UTF-16");

// The path for a system call; empty (so that the call fails) when it holds a
// zero unit, which the system would otherwise read as the path's end.
inline std::wstring WidePath(const std::u16string& path) {
  if (path.find(u'\0') != std::u16string::npos) return {};
  return std::wstring(reinterpret_cast<const wchar_t*>(path.data()), path.size());
}

inline std::u16string FromWide(const wchar_t* text, size_t length) {
  return std::u16string(reinterpret_cast<const char16_t*>(text), length);
}

}  // namespace plat::win32
