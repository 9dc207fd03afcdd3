/*
 * Converts between UTF-8 and UTF-16, and turns sizes, digests and decimal digits into text or
 * back. Both directions of the Unicode conversion put U+FFFD where the input is ill-formed and
 * carry on, so they have no failure result. The hex and decimal readers are strict instead and
 * refuse the whole input for one wrong character. No state is kept between calls.
 */
#include "base/text.h"

#include <algorithm>

#include "base/format.h"
#include "platform/text.h"

namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

void AppendCodePoint(std::u16string& out, uint32_t codePoint) {
  if (codePoint < 0x10000) {
    out.push_back(static_cast<char16_t>(codePoint));
  } else {
    // U+1F600 leaves 0xF600 here: its upper ten bits 0x3D give D83D, its lower ten bits 0x200 give
    // DE00.
    codePoint -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
  }
}

}  // namespace

// A broken sequence is replaced by one U+FFFD per maximal ill-formed subpart:
// the lead byte and the continuation bytes that could still have belonged to a
// valid sequence. Overlong forms, encoded surrogates and values above U+10FFFF
// are ill-formed like any other broken sequence.
std::u16string Utf8ToWide(std::string_view utf8) {
  std::u16string out;
  // Enough for any input: a sequence of one to three bytes gives one unit, four bytes give two,
  // and a broken one gives a single unit.
  out.reserve(utf8.size());
  const size_t size = utf8.size();
  size_t i = 0;
  while (i < size) {
    const unsigned char lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    int length;
    uint32_t codePoint;
    // The accepted range of the second byte narrows for the leads whose
    // shortest forms would otherwise be overlong, surrogates or too large.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      codePoint = lead & 0x0F;
      // E0 A0 80 is U+0800, the first code point that needs three bytes; ED 9F BF is U+D7FF, the
      // last before the surrogates.
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      codePoint = lead & 0x07;
      // F0 90 80 80 is U+10000 and F4 8F BF BF is U+10FFFF, the two ends of the four-byte range.
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      // Stray continuation bytes, C0, C1 and F5 upwards cannot begin a sequence, so each is
      // replaced alone.
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    size_t next = i + 1;
    int taken = 1;
    bool broken = false;
    while (taken < length) {
      if (next >= size) {
        broken = true;
        break;
      }
      const unsigned char byte = static_cast<unsigned char>(utf8[next]);
      const bool fits = taken == 1 ? (byte >= low && byte <= high) : IsContinuation(byte);
      // The byte that does not fit is not consumed, so the outer loop reads it again as a lead: E2
      // 82 41 gives U+FFFD and then "A".
      if (!fits) {
        broken = true;
        break;
      }
      codePoint = (codePoint << 6) | (byte & 0x3F);
      ++next;
      ++taken;
    }
    if (broken) {
      out.push_back(kReplacement);
    } else {
      AppendCodePoint(out, codePoint);
    }
    i = next;
  }
  return out;
}

// Encodes the number as given, without checking for surrogates: 0xD800 would become ED A0 80.
// WideToUtf8 therefore replaces lone halves before it calls this.
void AppendUtf8(std::string& out, uint32_t codePoint) {
  if (codePoint < 0x80) {
    out.push_back(static_cast<char>(codePoint));
  } else if (codePoint < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else if (codePoint < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  }
}

std::string WideToUtf8(std::u16string_view wide) {
  std::string out;
  out.reserve(wide.size());
  const size_t size = wide.size();
  for (size_t i = 0; i < size; ++i) {
    uint32_t codePoint = wide[i];
    if (codePoint >= 0xD800 && codePoint <= 0xDBFF && i + 1 < size && wide[i + 1] >= 0xDC00 &&
        wide[i + 1] <= 0xDFFF) {
      codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      // The low half was used up by the pair; without this step it would come round again as a
      // lone half.
      ++i;
    } else if (codePoint >= 0xD800 && codePoint <= 0xDFFF) {
      codePoint = kReplacement;
    }
    AppendUtf8(out, codePoint);
  }
  return out;
}

std::u16string FormatSize(int64_t bytes) {
  const double value = static_cast<double>(bytes);
  if (bytes >= (int64_t{1} << 30)) return FormatWide(u"%.2f GB", value / (1 << 30));
  if (bytes >= (int64_t{1} << 20)) return FormatWide(u"%.1f MB", value / (1 << 20));
  // A few bytes are not "0 KB": a file of 32 bytes is not nothing.
  if (bytes != 0 && bytes > -1024 && bytes < 1024) return FormatWide(u"%lld B", bytes);
  return FormatWide(u"%.0f KB", value / (1 << 10));
}

std::u16string LowerCaseWide(std::u16string text) {
  if (!text.empty()) plat::LowerCaseInPlace(text.data(), text.size());
  return text;
}

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

int LowerHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

bool LowerHexToBytes(std::string_view hex, uint8_t bytes[32]) {
  if (hex.size() != 64) return false;
  // Filled first and copied only when all 64 digits are good, so the caller's bytes stay unchanged
  // on false.
  uint8_t result[32];
  for (size_t i = 0; i < 32; ++i) {
    const int high = LowerHexValue(hex[2 * i]);
    const int low = LowerHexValue(hex[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    result[i] = static_cast<uint8_t>(high << 4 | low);
  }
  std::copy(result, result + 32, bytes);
  return true;
}

// Writes exactly 64 characters and no terminating null, so the caller must supply the length.
void BytesToLowerHex(const uint8_t bytes[32], char hex[64]) {
  for (size_t i = 0; i < 32; ++i) {
    hex[2 * i] = kHexDigits[bytes[i] >> 4];
    hex[2 * i + 1] = kHexDigits[bytes[i] & 15];
  }
}

// The result is never negative for valid digits, which leaves -1 free to mean refusal. Leading
// zeros are accepted but count towards mostDigits. The sum is not checked for overflow: mostDigits
// up to 18 always fits an int64_t, larger limits may not.
int64_t PlainDecimal(std::u16string_view text, size_t mostDigits) {
  if (text.empty() || text.size() > mostDigits) return -1;
  int64_t value = 0;
  for (char16_t unit : text) {
    if (unit < u'0' || unit > u'9') return -1;
    value = value * 10 + (unit - u'0');
  }
  return value;
}
