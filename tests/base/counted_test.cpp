#include "base/counted.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

namespace {

// Only a count of exactly one is singular; none, minus one and large counts
// keep the plural.
TEST(Counted, OnlyOneTakesTheSingular) {
  const struct {
    int64_t count;
    const char* text;
  } cases[] = {
      {0, "0 files"},   {1, "1 file"},    {2, "2 files"},
      {-1, "-1 files"}, {11, "11 files"}, {INT64_MAX, "9223372036854775807 files"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Counted(c.count, "file", "files"), c.text);
    std::u16string wide;
    for (const char* unit = c.text; *unit; ++unit) wide += static_cast<char16_t>(*unit);
    EXPECT_EQ(CountedWide(c.count, u"file", u"files"), wide);
  }
  EXPECT_EQ(CountedWide(1, u"retry", u"retries"), u"1 retry");
  EXPECT_EQ(CountedWide(3, u"retry", u"retries"), u"3 retries");
}

}  // namespace
