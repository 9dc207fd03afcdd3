// A count and its noun for log lines and the tools' reports: "1 request",
// "2 requests", "0 requests". Only a count of exactly one takes the singular.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

template <typename Count>
  requires std::is_integral_v<Count>
std::string Counted(Count count, std::string_view one, std::string_view many) {
  return std::to_string(count) + ' ' + std::string(count == 1 ? one : many);
}

template <typename Count>
  requires std::is_integral_v<Count>
std::u16string CountedWide(Count count, std::u16string_view one, std::u16string_view many) {
  std::u16string text;
  for (char unit : std::to_string(count)) text += static_cast<char16_t>(unit);
  text += u' ';
  text += count == 1 ? one : many;
  return text;
}
