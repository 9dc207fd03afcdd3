// The system's lower-case mapping of UTF-16 units (CharLowerBuffW on Windows,
// the generated table on Linux): the same results on both.
#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The by-value parameter is a copy that can be changed in place, so the case's own input stays as
// written.
std::u16string Lowered(std::u16string text) {
  plat::LowerCaseInPlace(text.data(), text.size());
  return text;
}

// The whole strings are compared, so a changed length fails as well as a wrong unit. The rows with
// a zero inside pass the count 3, because a string built from the bare literal would end at the
// zero and hold only "A".
TEST(LowerCase, MapsUnitByUnitAndKeepsTheLength) {
  struct Case {
    const char* name;
    std::u16string input, expected;
  } cases[] = {
      {"ASCII", u"Data\\Pack\\A.BIN", u"data\\pack\\a.bin"},
      {"German umlauts", u"\u00c4\u00d6\u00dc", u"\u00e4\u00f6\u00fc"},
      {"Latin-1 and Latin Extended", u"\u00c9\u00d8\u0141\u017d", u"\u00e9\u00f8\u0142\u017e"},
      {"Greek, final sigma not chosen", u"\u0391\u0392\u0393\u03a3\u03a9", u"\u03b1\u03b2\u03b3\u03c3\u03c9"},
      {"Cyrillic", u"\u0410\u0411\u0416\u042f\u0401", u"\u0430\u0431\u0436\u044f\u0451"},
      {"already lower, digits, punctuation", u"abc 123 \u00e4-_.", u"abc 123 \u00e4-_."},
      {"fullwidth Latin", u"\uff21\uff3a", u"\uff41\uff5a"},
      {"a surrogate pair without case stays", u"\U0001F600X", u"\U0001F600x"},
      {"lone surrogates stay", std::u16string(u"\xd801") + u"A" + u"\xdc00", std::u16string(u"\xd801") + u"a" + u"\xdc00"},
      {"zero units are lowered around", std::u16string(u"A\0B", 3), std::u16string(u"a\0b", 3)},
      {"empty", u"", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Lowered(c.input), c.expected) << c.name;
  }
}

// The count is in UTF-16 units: with 2, A and B become a and b, while C and D must stay although
// the buffer goes on.
TEST(LowerCase, LowersOnlyTheGivenLength) {
  std::u16string text = u"ABCD";
  plat::LowerCaseInPlace(text.data(), 2);
  EXPECT_EQ(text, u"abCD");
}

}  // namespace
