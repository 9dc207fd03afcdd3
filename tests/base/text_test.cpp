/*
 * Checks the conversions between UTF-8 and UTF-16, the size texts and the lower-casing. Both
 * conversions run from case tables that include malformed input, where replacement characters must
 * appear and the remaining text must survive. A round trip then joins the two directions over
 * samples from the whole Unicode range. The size and lower-case tests compare fixed inputs with
 * exact results.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <string>


namespace {

struct DecodeCase {
  const char* name;
  std::string utf8;
  std::u16string wide;
};

class Utf8ToWideTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Utf8ToWideTest, Decodes) {
  EXPECT_EQ(Utf8ToWide(GetParam().utf8), GetParam().wide);
}

// A sequence that is merely cut short becomes one U+FFFD: E2 82 before "A" gives one. Bytes that
// can't form a sequence are replaced singly: E0 80 AF gives three, because 80 may not follow E0.
// Literals such as "a\xFF" "b" are split because a hex escape would otherwise swallow the
// following hex digit, and texts with a zero byte need their length given.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8ToWideTest,
    ::testing::Values(
        DecodeCase{"Empty", "", u""},
        DecodeCase{"ZeroByteKept", std::string("A\0B", 3), std::u16string(u"A\0B", 3)},
        DecodeCase{"TwoByte", "\xC3\xA9", u"\u00E9"},
        DecodeCase{"ThreeByte", "\xE2\x82\xAC", u"\u20AC"},
        DecodeCase{"FourByteBecomesPair", "\xF0\x9F\x98\x80", u"\U0001F600"},
        DecodeCase{"InvalidByteRestConverted", "a\xFF" "b", u"a\uFFFDb"},
        DecodeCase{"LoneContinuation", "\x80", u"\uFFFD"},
        DecodeCase{"CutAtEnd", "x\xE2\x82", u"x\uFFFD"},
        DecodeCase{"CutBeforeAscii", "\xE2\x82" "A", u"\uFFFDA"},
        DecodeCase{"Overlong", "\xC0\xAF", u"\uFFFD\uFFFD"},
        DecodeCase{"OverlongThreeByte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        DecodeCase{"EncodedSurrogate", "\xED\xA0\xBD", u"\uFFFD\uFFFD\uFFFD"},
        DecodeCase{"AboveUnicode", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        DecodeCase{"HighestCodePoint", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"}),
    [](const auto& info) { return std::string(info.param.name); });

struct EncodeCase {
  const char* name;
  std::u16string wide;
  std::string utf8;
};

class WideToUtf8Test : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(WideToUtf8Test, Encodes) {
  EXPECT_EQ(WideToUtf8(GetParam().wide), GetParam().utf8);
}

// A surrogate without its partner becomes EF BF BD, the UTF-8 form of U+FFFD, and the unit after
// it is still converted.
INSTANTIATE_TEST_SUITE_P(
    Cases, WideToUtf8Test,
    ::testing::Values(
        EncodeCase{"Empty", u"", ""},
        EncodeCase{"ZeroUnitKept", std::u16string(u"A\0B", 3), std::string("A\0B", 3)},
        EncodeCase{"TwoAndThreeBytes", u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC"},
        EncodeCase{"Pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
        EncodeCase{"LoneHigh", std::u16string(1, char16_t(0xD83D)), "\xEF\xBF\xBD"},
        EncodeCase{"LoneLow", std::u16string(1, char16_t(0xDE00)) + u"z", "\xEF\xBF\xBDz"},
        EncodeCase{"HighBeforeNonLow", std::u16string(1, char16_t(0xD83D)) + u"A",
                   "\xEF\xBF\xBD" "A"},
        EncodeCase{"SwappedPair", std::u16string{char16_t(0xDE00), char16_t(0xD83D)},
                   "\xEF\xBF\xBD\xEF\xBF\xBD"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextRoundTrip, EveryScalarValueSurvives) {
  std::u16string wide;
  // Steps of 63 keep the test quick, and as 63 is odd, the low bits still run through all their
  // patterns.
  for (uint32_t cp = 1; cp <= 0x10FFFF; cp += 0x3F) {
    // Lone surrogates become U+FFFD and so could not survive the round trip.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    if (cp < 0x10000) {
      wide.push_back(static_cast<char16_t>(cp));
    } else {
      // U+1F600 less 0x10000 is 0xF600; its upper ten bits give D83D and its lower ten bits DE00.
      wide.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      wide.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    }
  }
  EXPECT_EQ(Utf8ToWide(WideToUtf8(wide)), wide);
}

// The unit is chosen before rounding, so 1048575 bytes show as "1024 KB" and not as "1.0 MB". The
// smallest 64-bit value also stays in KB: 2^63 / 1024 is 9007199254740992.
TEST(FormatSize, Table) {
  const struct {
    int64_t bytes;
    const char16_t* text;
  } cases[] = {
      {0, u"0 KB"},
      {1, u"1 B"},
      {32, u"32 B"},
      {1023, u"1023 B"},
      {-5, u"-5 B"},
      {1024, u"1 KB"},
      {1536, u"2 KB"},          // 1.5 rounds to even
      {2560, u"2 KB"},          // 2.5 rounds to even
      {-2048, u"-2 KB"},
      {1048575, u"1024 KB"},
      {1048576, u"1.0 MB"},
      {1073741823, u"1024.0 MB"},
      {1073741824, u"1.00 GB"},
      {5368709120, u"5.00 GB"},
      {INT64_MIN, u"-9007199254740992 KB"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatSize(c.bytes), c.text) << c.bytes;
  }
}

TEST(LowerCaseWide, LowersAndKeepsLength) {
  EXPECT_EQ(LowerCaseWide(u""), u"");
  EXPECT_EQ(LowerCaseWide(u"VorandLauncher.EXE"), u"vorandlauncher.exe");
  EXPECT_EQ(LowerCaseWide(u"\u00C4\u00D6\u00DC D:\\Game\\"), u"\u00E4\u00F6\u00FC d:\\game\\");
  // In full Unicode case mapping the first letter grows to two units when lowered. The result must
  // keep the length, here five units with the surrogate pair counting as two.
  const std::u16string mixed = u"\u0130\u1E9E\U0001F600X";
  EXPECT_EQ(LowerCaseWide(mixed).size(), mixed.size());
}

}  // namespace
