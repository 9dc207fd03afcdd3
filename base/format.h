// printf-style formatting of UTF-16 text with the conversions the launcher
// uses: %s (UTF-16 text), %d (32-bit signed), %lu (32-bit unsigned), %lld,
// %llu (64-bit), %02d and the like, %.2f and the like (double), %%.
//
// Localized rows are formats read at run time, so the arguments are checked
// against each conversion as the text is formatted: a conversion whose argument
// has the wrong type, or that has no argument, is written as "?" instead of
// reading memory that is not there. An integer of another width or
// signedness is printed when its value fits the conversion's type (so that
// size_t and unsigned long mean the same on every platform), otherwise it is
// a mismatch too. "%n" and unknown conversions are copied as they stand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

struct FormatArg {
  enum class Kind { Text, Int32, UInt32, Int64, UInt64, Double };
  Kind kind;
  std::u16string_view text;
  int64_t signedValue = 0;
  uint64_t unsignedValue = 0;
  double doubleValue = 0;
};

namespace format_detail {

inline FormatArg MakeArg(std::u16string_view text) { return {FormatArg::Kind::Text, text}; }
inline FormatArg MakeArg(const std::u16string& text) { return {FormatArg::Kind::Text, text}; }
inline FormatArg MakeArg(const char16_t* text) {
  return {FormatArg::Kind::Text, text ? std::u16string_view(text) : std::u16string_view()};
}
inline FormatArg MakeArg(double value) {
  FormatArg a{FormatArg::Kind::Double, {}};
  a.doubleValue = value;
  return a;
}
inline FormatArg MakeArg(float value) { return MakeArg(static_cast<double>(value)); }

template <typename T>
  requires std::is_integral_v<T> && (!std::is_same_v<T, bool>)
FormatArg MakeArg(T value) {
  FormatArg a{FormatArg::Kind::Int32, {}};
  if constexpr (std::is_signed_v<T>) {
    a.kind = sizeof(T) <= 4 ? FormatArg::Kind::Int32 : FormatArg::Kind::Int64;
    a.signedValue = value;
  } else {
    a.kind = sizeof(T) <= 4 ? FormatArg::Kind::UInt32 : FormatArg::Kind::UInt64;
    a.unsignedValue = value;
  }
  return a;
}

}  // namespace format_detail

// Formats with the given arguments; the result holds at most maxUnits units
// (the rest is cut without error).
std::u16string FormatWideArgs(std::u16string_view format, const FormatArg* args, size_t count,
                              size_t maxUnits);

// At most 1023 units, as the launcher's 1024-unit buffers give.
template <typename... Args>
std::u16string FormatWide(std::u16string_view format, const Args&... args) {
  const FormatArg list[] = {format_detail::MakeArg(args)..., FormatArg{FormatArg::Kind::Text, {}}};
  return FormatWideArgs(format, list, sizeof...(Args), 1023);
}
