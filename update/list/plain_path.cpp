/*
 * Splits a listed path at both kinds of separator and judges each segment by its bytes alone, with
 * no locale and no system call, so the answer is the same on every platform. A single bad segment
 * refuses the whole path, and the device check looks at the part before the first dot.
 */
#include "update/list/plain_path.h"

namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameLetters(std::string_view text, std::string_view lowered) {
  if (text.size() != lowered.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (LowerAscii(text[i]) != lowered[i]) return false;
  }
  return true;
}

bool IsPortDigit(std::string_view digit) {
  if (digit.size() == 1) return digit[0] >= '1' && digit[0] <= '9';
  // U+00B9, U+00B2, U+00B3 in UTF-8.
  return digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

bool IsPlainSegment(std::string_view segment) {
  if (segment.empty()) return false;
  if (segment.back() == '.' || segment.back() == ' ') return false;  // "." as well
  return !IsWindowsDeviceName(segment);
}

}  // namespace

bool IsWindowsDeviceName(std::string_view segment) {
  // Without a dot the whole segment is the stem. "Nul .txt" gives "Nul ", then "Nul", and is a
  // device.
  std::string_view stem = segment.substr(0, segment.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  if (stem.size() == 3) {
    for (std::string_view device : {"con", "prn", "aux", "nul"}) {
      if (SameLetters(stem, device)) return true;
    }
    return false;
  }
  if (stem.size() < 4) return false;
  std::string_view letters = stem.substr(0, 3);
  // The rest must be one digit: "com1" matches, "com10" does not.
  return (SameLetters(letters, "com") || SameLetters(letters, "lpt")) && IsPortDigit(stem.substr(3));
}

bool IsPlainListedPath(std::string_view path) {
  for (;;) {
    size_t separator = path.find_first_of("/\\");
    if (!IsPlainSegment(path.substr(0, separator))) return false;
    if (separator == std::string_view::npos) return true;
    // After a trailing separator the rest is empty, and the next round refuses it.
    path.remove_prefix(separator + 1);
  }
}
