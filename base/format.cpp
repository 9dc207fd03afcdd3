/*
 * Formats UTF-16 text in one pass over the format string. FormatWideArgs copies plain text, has
 * ParseConversion read each conversion into a Conversion, and hands it with the next argument to
 * FormatText, FormatDouble or FormatInteger. Those three turn the value into a sign and a body,
 * which AppendPadded writes at the asked width. Output enforces the length limit for them all, so
 * a huge width or precision cannot make the result longer than maxUnits.
 */
#include "base/format.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>

namespace {

// What one conversion asked for, read from "%[flags][width][.precision][length]type".
struct Conversion {
  bool leftAlign = false;
  bool plusSign = false;
  bool spaceSign = false;
  bool alternate = false;
  bool zeroPad = false;
  size_t width = 0;
  bool hasPrecision = false;
  size_t precision = 0;
  bool wide64 = false;  // ll, I64, j: 64-bit integers; everything else is 32-bit
  char16_t type = 0;
};

// Output that silently stops growing at its limit.
class Output {
 public:
  explicit Output(size_t limit) : limit_(limit) {}
  bool Full() const { return text_.size() >= limit_; }
  void Append(char16_t unit) {
    if (!Full()) text_.push_back(unit);
  }
  void Append(std::u16string_view units) {
    // The subtraction cannot wrap, because no append takes text_ beyond limit_.
    text_.append(units.substr(0, limit_ - text_.size()));
  }
  void AppendRepeated(char16_t unit, size_t count) {
    text_.append(std::min(count, limit_ - text_.size()), unit);
  }
  std::u16string Take() { return std::move(text_); }

 private:
  size_t limit_;
  std::u16string text_;
};

// Reads a run of decimal digits; values too large to matter are held at a
// ceiling so that a hostile width cannot overflow.
size_t ReadNumber(std::u16string_view format, size_t& pos) {
  constexpr size_t kCeiling = 1u << 20;
  size_t value = 0;
  while (pos < format.size() && format[pos] >= u'0' && format[pos] <= u'9') {
    value = value * 10 + (format[pos] - u'0');
    if (value > kCeiling) value = kCeiling;
    // Digits past the ceiling are still consumed, so that they are not mistaken for the
    // conversion's type.
    ++pos;
  }
  return value;
}

// Parses the conversion after a "%"; false when it is not one the formatter
// knows (the text is then copied as it stands).
bool ParseConversion(std::u16string_view format, size_t& pos, Conversion& conv) {
  // Zeros before the width count as flags: "%02d" sets zeroPad and then reads width 2.
  for (; pos < format.size(); ++pos) {
    const char16_t c = format[pos];
    if (c == u'-') conv.leftAlign = true;
    else if (c == u'+') conv.plusSign = true;
    else if (c == u' ') conv.spaceSign = true;
    else if (c == u'#') conv.alternate = true;
    else if (c == u'0') conv.zeroPad = true;
    else break;
  }
  conv.width = ReadNumber(format, pos);
  if (pos < format.size() && format[pos] == u'.') {
    ++pos;
    conv.hasPrecision = true;
    conv.precision = ReadNumber(format, pos);
  }
  // The two-letter lengths are tested before the single letters; otherwise "%lld" would take one
  // "l" as the length and fail on the second as an unknown type.
  if (format.substr(pos, 2) == u"ll") {
    conv.wide64 = true;
    pos += 2;
  } else if (format.substr(pos, 3) == u"I64") {
    conv.wide64 = true;
    pos += 3;
  } else if (format.substr(pos, 3) == u"I32") {
    pos += 3;
  } else if (format.substr(pos, 2) == u"hh") {
    pos += 2;
  } else if (pos < format.size() &&
             (format[pos] == u'l' || format[pos] == u'h' || format[pos] == u'L' ||
              format[pos] == u'z' || format[pos] == u't' || format[pos] == u'w')) {
    ++pos;
  } else if (pos < format.size() && format[pos] == u'j') {
    conv.wide64 = true;
    ++pos;
  }
  // A format that ends inside a conversion, such as "50%", has no type to read.
  if (pos >= format.size()) return false;
  conv.type = format[pos];
  switch (conv.type) {
    case u'd': case u'i': case u'u': case u'x': case u'X': case u'o': case u'c':
    case u's': case u'S': case u'f': case u'F': case u'e': case u'E': case u'g':
    case u'G':
      ++pos;
      return true;
    default:
      return false;
  }
}

// Writes sign and body padded to the width; longer text is not cut. Zeros go between sign and
// body, blanks outside them: -42 with "%05d" has length 3 and pad 2, which gives "-0042". Left
// alignment wins over zeroFill.
void AppendPadded(Output& out, const Conversion& conv, std::u16string_view sign,
                  std::u16string_view body, bool zeroFill) {
  const size_t length = sign.size() + body.size();
  const size_t pad = conv.width > length ? conv.width - length : 0;
  if (conv.leftAlign) {
    out.Append(sign);
    out.Append(body);
    out.AppendRepeated(u' ', pad);
  } else if (zeroFill) {
    out.Append(sign);
    out.AppendRepeated(u'0', pad);
    out.Append(body);
  } else {
    out.AppendRepeated(u' ', pad);
    out.Append(sign);
    out.Append(body);
  }
}

// The argument as a value of the conversion's integer type; false when it is
// not an integer or does not fit that type.
bool SignedValue(const FormatArg& arg, bool wide64, int64_t& value) {
  const int64_t lowest = wide64 ? std::numeric_limits<int64_t>::min()
                                : std::numeric_limits<int32_t>::min();
  const int64_t highest = wide64 ? std::numeric_limits<int64_t>::max()
                                 : std::numeric_limits<int32_t>::max();
  switch (arg.kind) {
    case FormatArg::Kind::Int32:
    case FormatArg::Kind::Int64:
      if (arg.signedValue < lowest || arg.signedValue > highest) return false;
      value = arg.signedValue;
      return true;
    case FormatArg::Kind::UInt32:
    case FormatArg::Kind::UInt64:
      // The argument is compared as unsigned, before the cast, so a large value cannot turn
      // negative and pass. For a 32-bit conversion 3000000000 is refused.
      if (arg.unsignedValue > static_cast<uint64_t>(highest)) return false;
      value = static_cast<int64_t>(arg.unsignedValue);
      return true;
    default:
      return false;
  }
}

bool UnsignedValue(const FormatArg& arg, bool wide64, uint64_t& value) {
  const uint64_t highest = wide64 ? std::numeric_limits<uint64_t>::max()
                                  : std::numeric_limits<uint32_t>::max();
  switch (arg.kind) {
    case FormatArg::Kind::Int32:
    case FormatArg::Kind::Int64:
      // The negative test comes first, since the cast would turn -1 into the largest 64-bit value,
      // which a 64-bit conversion would accept.
      if (arg.signedValue < 0 || static_cast<uint64_t>(arg.signedValue) > highest) return false;
      value = static_cast<uint64_t>(arg.signedValue);
      return true;
    case FormatArg::Kind::UInt32:
    case FormatArg::Kind::UInt64:
      if (arg.unsignedValue > highest) return false;
      value = arg.unsignedValue;
      return true;
    default:
      return false;
  }
}

// Builds the digits from the lowest up, each put in front of the last. Zero leaves the loop with
// no digit, and the minimum of 1 then makes it "0". With precision 4, 42 becomes "0042".
std::u16string Digits(uint64_t magnitude, unsigned base, bool upper, const Conversion& conv) {
  const char* digitSet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::u16string digits;
  while (magnitude != 0) {
    digits.insert(digits.begin(), static_cast<char16_t>(digitSet[magnitude % base]));
    magnitude /= base;
  }
  // printf's minimum digit count; a zero with precision 0 prints no digit.
  const size_t minimum = conv.hasPrecision ? conv.precision : 1;
  if (digits.size() < minimum) digits.insert(0, minimum - digits.size(), u'0');
  // The octal "#" form adds a leading zero only where precision has not already made one: 8 gives
  // "010" with "%#o" and also with "%#.3o".
  if (conv.alternate && base == 8 && (digits.empty() || digits[0] != u'0')) digits.insert(0, 1, u'0');
  return digits;
}

void FormatInteger(Output& out, const Conversion& conv, const FormatArg& arg) {
  // A precision switches zero filling off, as in printf: 7 with "%05.3d" is two blanks and "007".
  const bool zeroFill = conv.zeroPad && !conv.leftAlign && !conv.hasPrecision;
  if (conv.type == u'd' || conv.type == u'i') {
    int64_t value;
    if (!SignedValue(arg, conv.wide64, value)) return out.Append(u'?');
    // Negating as unsigned also works for the lowest int64_t, whose magnitude does not fit the
    // signed type.
    const uint64_t magnitude =
        value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    std::u16string_view sign = value < 0 ? u"-" : conv.plusSign ? u"+" : conv.spaceSign ? u" " : u"";
    AppendPadded(out, conv, sign, Digits(magnitude, 10, false, conv), zeroFill);
    return;
  }
  uint64_t value;
  if (!UnsignedValue(arg, conv.wide64, value)) return out.Append(u'?');
  if (conv.type == u'c') {
    // A "%c" writes a single UTF-16 unit, so a code point above 0xFFFF cannot be shown.
    if (value > 0xFFFF) return out.Append(u'?');
    const char16_t unit = static_cast<char16_t>(value);
    AppendPadded(out, conv, u"", std::u16string_view(&unit, 1), false);
    return;
  }
  const unsigned base = conv.type == u'u' ? 10 : conv.type == u'o' ? 8 : 16;
  std::u16string_view prefix;
  // The prefix is passed as the sign, so that zeros follow it: 255 with "%#06x" gives "0x00ff".
  // Zero gets no prefix.
  if (conv.alternate && value != 0 && base == 16) prefix = conv.type == u'X' ? u"0X" : u"0x";
  AppendPadded(out, conv, prefix, Digits(value, base, conv.type == u'X', conv), zeroFill);
}

void FormatDouble(Output& out, const Conversion& conv, const FormatArg& arg) {
  if (arg.kind != FormatArg::Kind::Double) return out.Append(u'?');
  // The C library makes the digits (its rounding is the reference); width and
  // padding are applied here so that a huge width costs nothing.
  std::string pattern = "%";
  if (conv.plusSign) pattern += '+';
  if (conv.spaceSign) pattern += ' ';
  if (conv.alternate) pattern += '#';
  if (conv.hasPrecision) {
    // Beyond this every digit of a double's exact expansion is already shown.
    pattern += '.' + std::to_string(std::min<size_t>(conv.precision, 1100));
  }
  pattern += static_cast<char>(conv.type);
  // The first call only measures; the second writes into a buffer with one more byte for the
  // terminating zero, which is then cut off.
  const int needed = std::snprintf(nullptr, 0, pattern.c_str(), arg.doubleValue);
  if (needed <= 0) return out.Append(u'?');
  std::string bytes(static_cast<size_t>(needed) + 1, '\0');
  std::snprintf(bytes.data(), bytes.size(), pattern.c_str(), arg.doubleValue);
  bytes.resize(static_cast<size_t>(needed));

  // The sign is split off so that zero padding can go behind it: -3.14159 with "%08.2f" becomes
  // "-" and "3.14", then "-0003.14".
  std::u16string_view sign;
  size_t start = 0;
  if (!bytes.empty() && (bytes[0] == '-' || bytes[0] == '+' || bytes[0] == ' ')) {
    sign = bytes[0] == '-' ? u"-" : bytes[0] == '+' ? u"+" : u" ";
    start = 1;
  }
  std::u16string body(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end());
  // Infinities and NaNs are padded with blanks, never zeros, as printf does.
  const bool finite = !body.empty() && body[0] >= u'0' && body[0] <= u'9';
  AppendPadded(out, conv, sign, body, conv.zeroPad && !conv.leftAlign && finite);
}

void FormatText(Output& out, const Conversion& conv, const FormatArg& arg) {
  if (arg.kind != FormatArg::Kind::Text) return out.Append(u'?');
  std::u16string_view text = arg.text;
  // Precision is a maximum here, counted in UTF-16 units: "%.3s" shows "abc" of "abcdef".
  if (conv.hasPrecision) text = text.substr(0, conv.precision);
  AppendPadded(out, conv, u"", text, false);
}

}  // namespace

std::u16string FormatWideArgs(std::u16string_view format, const FormatArg* args, size_t count,
                              size_t maxUnits) {
  Output out(maxUnits);
  size_t nextArg = 0;
  size_t pos = 0;
  while (pos < format.size() && !out.Full()) {
    const char16_t c = format[pos];
    if (c != u'%') {
      out.Append(c);
      ++pos;
      continue;
    }
    if (pos + 1 < format.size() && format[pos + 1] == u'%') {
      out.Append(u'%');
      pos += 2;
      continue;
    }
    const size_t start = pos;
    ++pos;
    Conversion conv;
    if (!ParseConversion(format, pos, conv)) {
      // Not a conversion: copy the "%" and go on after it.
      out.Append(format[start]);
      // Going back to just after the "%" lets the characters that were parsed be read again as
      // text, so a valid conversion among them still works: "%-%d" copies "%-" and then formats
      // the "%d".
      pos = start + 1;
      continue;
    }
    // pos is already past the conversion, so the whole of it is replaced by one "?".
    if (nextArg >= count) {
      out.Append(u'?');
      continue;
    }
    // The argument is used up even when its type does not match, so later conversions keep their
    // own: "%d %s" with the texts "a" and "b" gives "? b".
    const FormatArg& arg = args[nextArg++];
    switch (conv.type) {
      case u's': case u'S':
        FormatText(out, conv, arg);
        break;
      case u'f': case u'F': case u'e': case u'E': case u'g': case u'G':
        FormatDouble(out, conv, arg);
        break;
      default:
        FormatInteger(out, conv, arg);
        break;
    }
  }
  // The result ends at the first zero unit, as a C buffer would.
  std::u16string text = out.Take();
  // A "%c" with value 0 or a text argument can bring in such a unit; what follows it is dropped.
  const size_t zero = text.find(u'\0');
  if (zero != std::u16string::npos) text.resize(zero);
  return text;
}
