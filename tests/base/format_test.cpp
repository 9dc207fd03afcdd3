/*
 * Checks a printf-like formatter for UTF-16 text by comparing its output with expected strings,
 * from ordinary conversions to unsuitable arguments, embedded zero units and the length limit.
 * FormatWide takes the arguments directly and cuts at 1023 units, while FormatWideArgs takes an
 * array of FormatArg, its count and a limit.
 */
#include "base/format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

namespace {

TEST(FormatWide, Conversions) {
  const std::u16string name = u"launcher.cfg";
  // The formatter runs while the table is built, so each row holds finished output. Width counts
  // the sign: %03d turns -5 into -05, while -5 already fills %02d. Precision sets the least number
  // of digits for %d and the most units copied for %s.
  const struct {
    std::u16string got;
    const char16_t* want;
  } cases[] = {
      {FormatWide(u"plain text"), u"plain text"},
      {FormatWide(u"Reading %s", name), u"Reading launcher.cfg"},
      {FormatWide(u"%s|%s", u"lit", std::u16string_view(u"view")), u"lit|view"},
      {FormatWide(u"%d files", -42), u"-42 files"},
      {FormatWide(u"%d", INT32_MIN), u"-2147483648"},
      {FormatWide(u"error %lu", 4294967295u), u"error 4294967295"},
      {FormatWide(u"error %lu", static_cast<unsigned long>(5)), u"error 5"},
      {FormatWide(u"%lld", INT64_MIN), u"-9223372036854775808"},
      {FormatWide(u"%llu bytes", UINT64_MAX), u"18446744073709551615 bytes"},
      {FormatWide(u"%llu", int64_t{12}), u"12"},
      {FormatWide(u"%02d:%02d:%02d", 7, 0, 59), u"07:00:59"},
      {FormatWide(u"%02d", 123), u"123"},
      {FormatWide(u"%02d", -5), u"-5"},
      {FormatWide(u"%03d", -5), u"-05"},
      {FormatWide(u"[%5d|%-5d|%.3d]", 42, 42, 7), u"[   42|42   |007]"},
      {FormatWide(u"[%6s|%-6s|%.2s]", u"ab", u"ab", u"abcdef"), u"[    ab|ab    |ab]"},
      {FormatWide(u"%+d %x %X %#x %o", 3, 255, 255, 255, 8), u"+3 ff FF 0xff 10"},
      {FormatWide(u"%c", int{u'\u00E9'}), u"\u00E9"},
      {FormatWide(u"100%%"), u"100%"},
      {FormatWide(u"%.2f", 1.005), u"1.00"},     // 1.005 is just below 1.005
      {FormatWide(u"%.2f", 3.14159), u"3.14"},
      {FormatWide(u"%.1f", 0.25), u"0.2"},       // half to even, as printf does
      {FormatWide(u"%.0f", 2.5), u"2"},
      {FormatWide(u"%.0f", 3.5), u"4"},
      {FormatWide(u"%.1f", -0.04), u"-0.0"},
      {FormatWide(u"%07.2f|%-7.1f|", -3.14159, 2.0), u"-003.14|2.0    |"},
      {FormatWide(u"%f", 1.5f), u"1.500000"},
      {FormatWide(u"%.0f", 1e20), u"100000000000000000000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.got, c.want);
  }
}

// Integers are judged by value as well as type: int64_t 12 passes for %llu in the table above, but
// int64_t -1 gives a question mark. Surplus arguments are ignored.
TEST(FormatWide, MismatchOrMissingArgumentGivesQuestionMark) {
  const std::u16string text = u"x";
  const struct {
    std::u16string got;
    const char16_t* want;
  } cases[] = {
      {FormatWide(u"%d", text), u"?"},
      {FormatWide(u"%s", 5), u"?"},
      {FormatWide(u"%s", 1.5), u"?"},
      {FormatWide(u"%.2f", 3), u"?"},
      {FormatWide(u"%d", 2.0), u"?"},
      {FormatWide(u"%d", int64_t{5000000000}), u"?"},   // does not fit 32 bits
      {FormatWide(u"%lu", -1), u"?"},
      {FormatWide(u"%llu", int64_t{-1}), u"?"},
      {FormatWide(u"%d", 4294967295u), u"?"},
      {FormatWide(u"%d and %d", 1), u"1 and ?"},
      {FormatWide(u"%s: %s"), u"?: ?"},
      // A wrong argument is still used up, so the next one lines up.
      {FormatWide(u"%d %s", text, text), u"? x"},
      {FormatWide(u"%d", 1, 2, text), u"1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(FormatWide, UnknownConversionsAreCopied) {
  EXPECT_EQ(FormatWide(u"50%"), u"50%");
  // The unknown %y uses up no argument, so the 3 is still there for %d.
  EXPECT_EQ(FormatWide(u"%y%d", 3), u"%y3");
  EXPECT_EQ(FormatWide(u"%n", 3), u"%n");
  EXPECT_EQ(FormatWide(u"%5"), u"%5");
}

TEST(FormatWide, StopsAtAZeroUnit) {
  // The explicit length keeps the zero and the units after it in the string.
  const std::u16string withZero(u"ab\0cd", 5);
  // A zero inside an argument ends the whole result, so the closing bracket is lost too.
  EXPECT_EQ(FormatWide(u"[%s]", withZero), u"[ab");
  EXPECT_EQ(FormatWide(std::u16string_view(u"x\0y", 3)), u"x");
}

TEST(FormatWide, CutsAfter1023Units) {
  const std::u16string big(5000, u'a');
  const std::u16string out = FormatWide(u"%s", big);
  EXPECT_EQ(out, big.substr(0, 1023));

  // The cut falls inside a conversion.
  const std::u16string head(1020, u'h');
  // After 1020 units there is room for three of the six digits.
  EXPECT_EQ(FormatWide(u"%s%d", head, 123456), head + u"123");
  // A huge width is cut like any other output.
  EXPECT_EQ(FormatWide(u"%99999999999d", 1), std::u16string(1023, u' '));
  EXPECT_EQ(FormatWide(u"%-99999999999d|", 1), u"1" + std::u16string(1022, u' '));
  // One digit, the point and 1200 decimals would make 1202 units.
  EXPECT_EQ(FormatWide(u"%.1200f", 1.0).size(), 1023u);
}

TEST(FormatWideArgs, HonoursTheGivenLimit) {
  const FormatArg arg{FormatArg::Kind::Text, u"abcdef"};
  EXPECT_EQ(FormatWideArgs(u"%s!", &arg, 1, 4), u"abcd");
  EXPECT_EQ(FormatWideArgs(u"%s!", &arg, 1, 0), u"");
  // With a count of 0 the argument is not used, although the pointer is valid.
  EXPECT_EQ(FormatWideArgs(u"%s!", &arg, 0, 100), u"?!");
}

}  // namespace
