/*
 * Checks the table of interface texts, one row for a text and one column for a language, for slips
 * a translation can bring in: empty cells, stray spaces, changed placeholders, small letters in a
 * heading. Column 0 is English and serves as the measure for the other columns. Rows that take
 * arguments are also run through FormatWide, since a cell can look right and still print wrongly.
 * The last tests cover the lookups by language code and by text id, with what they fall back to.
 */
#include "base/format.h"
#include "base/messages.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The table is one flat array, row after row: with 15 languages, row 2, column 3 is entry 33.
// Neither index is checked, so callers stay below kMessageRows and kLanguageCount.
const char16_t* Cell(int row, int column) { return MessageTable[kLanguageCount * row + column]; }

std::string Where(int row, int column) {
  return "row " + std::to_string(row) + ", column " + std::to_string(column);
}

// The printf conversions of a text, in order ("%s", "%d", "%lu"...). A "%"
// that starts no known conversion is kept as "%?" so that it differs from
// any real one.
std::vector<std::u16string> Placeholders(std::u16string_view text) {
  std::vector<std::u16string> found;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'%') continue;
    size_t j = i + 1;
    // Flags, width and precision are passed over, then the length letters, so that "%-5lu" is kept
    // whole as one entry and differs from "%lu".
    while (j < text.size() && std::u16string_view(u"-+ #0123456789.").find(text[j]) !=
                                  std::u16string_view::npos) {
      ++j;
    }
    while (j < text.size() && text[j] == u'l') ++j;
    if (j < text.size() && std::u16string_view(u"sdufxXc").find(text[j]) != std::u16string_view::npos) {
      found.emplace_back(text.substr(i, j + 1 - i));
      // The scan goes on behind the conversion letter.
      i = j;
    } else {
      // Here i stays on the percent sign and the scan resumes at the very next character, so "%%"
      // yields two "%?" entries.
      found.emplace_back(u"%?");
    }
  }
  return found;
}

// Whether c is a lower-case letter of the Latin, Greek or Cyrillic alphabets
// that the table uses.
bool IsLowerCaseLetter(char16_t c) {
  if (c >= u'a' && c <= u'z') return true;
  if (c >= 0x00DF && c <= 0x00FF) return c != 0x00F7;  // ß..ÿ without ÷
  if (c >= 0x0100 && c <= 0x017F) {                    // Latin Extended-A
    if (c == 0x0138 || c == 0x0149 || c == 0x017F) return true;  // ĸ ŉ ſ
    if (c == 0x0178) return false;                                // Ÿ
    // Capital and small letter are neighbours in this block, but which of them is odd changes
    // twice. The small ő (U+0151) is odd and lies in a stretch where odd is small; the small ł
    // (U+0142) is even and lies in one where odd is the capital. Both sides of the comparison then
    // agree, and the answer is true.
    const bool oddIsLower = c < 0x0139 || (c >= 0x014A && c <= 0x0177);
    return (c % 2 == 1) == oddIsLower;
  }
  if (c >= 0x0218 && c <= 0x021B) return c % 2 == 1;  // Ș ș Ț ț
  // U+0390 is a small letter that lies before the Greek capitals, apart from the others, so it is
  // named by itself.
  if (c == 0x0390 || (c >= 0x03AC && c <= 0x03CE)) return true;  // Greek
  // The capital Я is U+042F, just below this range.
  if (c >= 0x0430 && c <= 0x045F) return true;                  // Cyrillic
  return false;
}

// The helper is tested by itself because the upper-case test below rests on it: a small letter it
// did not know would let a wrong heading pass.
TEST(MessageTable, IsLowerCaseLetterKnowsTheAlphabetsInUse) {
  const struct {
    char16_t c;
    bool lower;
  } cases[] = {
      {u'a', true},  {u'Z', false}, {u'ß', true},  {u'ÿ', true},  {u'É', false}, {u'÷', false},
      {u'×', false}, {u'ı', true},  {u'İ', false}, {u'ł', true},  {u'Ł', false}, {u'ő', true},
      {u'Ő', false}, {u'ű', true},  {u'ž', true},  {u'Ž', false}, {u'Ÿ', false}, {u'ș', true},
      {u'Ș', false}, {u'ț', true},  {u'Ț', false}, {u'ή', true},  {u'Ή', false}, {u'ς', true},
      {u'Ω', false}, {u'я', true},  {u'Я', false}, {u'ё', true},  {u'Ё', false}, {u' ', false},
      {u'.', false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsLowerCaseLetter(c.c), c.lower) << int(c.c);
}

TEST(MessageTable, EveryCellIsFilledWithoutStraySpace) {
  for (int row = 0; row < kMessageRows; ++row) {
    for (int column = 0; column < kLanguageCount; ++column) {
      const char16_t* cell = Cell(row, column);
      // A null pointer may not become a string_view, nor may front() and back() be called on an
      // empty one, so either ends the test here.
      ASSERT_NE(cell, nullptr) << Where(row, column);
      const std::u16string_view text(cell);
      ASSERT_FALSE(text.empty()) << Where(row, column);
      EXPECT_NE(text.front(), u' ') << Where(row, column);
      EXPECT_NE(text.back(), u' ') << Where(row, column);
      EXPECT_EQ(text.find(u"  "), std::u16string_view::npos) << Where(row, column);
    }
  }
}

TEST(MessageTable, TranslationsKeepTheEnglishPlaceholdersInOrder) {
  for (int row = 0; row < kMessageRows; ++row) {
    const std::vector<std::u16string> english = Placeholders(Cell(row, 0));
    // Without this check an unknown conversion in English would pass whenever the translations
    // carry it too, as "%?" equals "%?".
    for (const auto& p : english) EXPECT_NE(p, u"%?") << Where(row, 0);
    for (int column = 1; column < kLanguageCount; ++column) {
      // The formatter takes its arguments by position, so the same conversions in another order
      // would read an argument as the wrong type. The spelling counts as well: "%d" and "%lu" are
      // different entries.
      EXPECT_EQ(Placeholders(Cell(row, column)), english) << Where(row, column);
    }
  }
}

// Every formatted row, run through the real formatter with marked arguments:
// each argument shows up, in the caller's order, in every language.
TEST(MessageTable, FormattedRowsShowTheirArgumentsInOrder) {
  using Formatter = std::u16string (*)(const char16_t*);
  // Lambdas without captures turn into the plain function pointers that the rows hold; one with a
  // capture would not compile here.
  const Formatter twoTexts = [](const char16_t* f) { return FormatWide(f, u"<A>", u"<B>"); };
  const Formatter oneText = [](const char16_t* f) { return FormatWide(f, u"<A>"); };
  const Formatter count = [](const char16_t* f) { return FormatWide(f, 4242); };
  const Formatter error = [](const char16_t* f) {
    // The cast gives the argument the type "%lu" expects. The value lies above 2147483647, so a
    // row printing it as a signed 32-bit number would show a negative one and fail the search
    // below.
    return FormatWide(f, static_cast<unsigned long>(3221225781u));
  };
  const struct {
    TextId id;
    Formatter format;
    std::vector<std::u16string> shown;  // what the arguments print, in order
  } rows[] = {
      {Text::CheckingFiles, twoTexts, {u"<A>", u"<B>"}},
      {Text::Downloading, twoTexts, {u"<A>", u"<B>"}},
      {Text::FilesUpdated, count, {u"4242"}},
      {Text::UnknownMoved, count, {u"4242"}},
      {Text::UpdateFailed, oneText, {u"<A>"}},
      {Text::BadUpdateAddress, oneText, {u"<A>"}},
      {Text::CouldNotStart, error, {u"3221225781"}},
      {Text::MaintenanceUntil, oneText, {u"<A>"}},
      {Text::NotEnoughSpace, twoTexts, {u"<A>", u"<B>"}},
      {Text::DownloadingTimeLeft,
       [](const char16_t* f) { return FormatWide(f, u"<A>", u"<B>", u"<C>", u"<D>"); },
       {u"<A>", u"<B>", u"<C>", u"<D>"}},
      {Text::HoursMinutesLeft, [](const char16_t* f) { return FormatWide(f, 42, 17); },
       {u"42", u"17"}},
      {Text::HoursLeft, count, {u"4242"}},
      {Text::MinutesLeft, count, {u"4242"}},
      {Text::SecondsLeft, count, {u"4242"}},
      {Text::CheckingFilesCount,
       [](const char16_t* f) { return FormatWide(f, 4242, 4343, u"<A>", u"<B>"); },
       {u"4242", u"4343", u"<A>", u"<B>"}},
      {Text::DownloadingRoom,
       [](const char16_t* f) { return FormatWide(f, u"<A>", u"<B>", u"<C>"); },
       {u"<A>", u"<B>", u"<C>"}},
      {Text::FreeMoreSpace, twoTexts, {u"<A>", u"<B>"}},
  };
  for (const auto& r : rows) {
    for (int column = 0; column < kLanguageCount; ++column) {
      const std::u16string out = r.format(Cell(r.id, column));
      size_t at = 0;
      for (const auto& s : r.shown) {
        // Each search starts behind the last hit, which is what checks the order: in "<B> of <A>"
        // the <A> is found at 7, and from 10 on there is no <B>.
        at = out.find(s, at);
        // Must stop here, since adding a size to npos would wrap round to a small position.
        ASSERT_NE(at, std::u16string::npos) << Where(r.id, column);
        at += s.size();
      }
      // No argument holds a percent sign, so one in the output can only come from the cell.
      EXPECT_EQ(out.find(u'%'), std::u16string::npos) << Where(r.id, column);
    }
  }
  // Rows without placeholders are used as formats too: nothing in them may
  // be taken for a conversion.
  for (int row = 0; row < kMessageRows; ++row) {
    // Looking at English is enough, because the placeholder test holds the other columns to it.
    if (!Placeholders(Cell(row, 0)).empty()) continue;
    for (int column = 0; column < kLanguageCount; ++column) {
      EXPECT_EQ(FormatWide(Cell(row, column)), Cell(row, column)) << Where(row, column);
    }
  }
}

TEST(MessageTable, UpperCaseRowsAreUpperCaseInEveryLanguage) {
  // Each unit from U+00C0 up passes as a letter. That is rough, but it catches a cell of digits or
  // signs alone, in which the search for small letters would find nothing to object to.
  auto hasLetter = [](std::u16string_view t) {
    for (char16_t c : t) {
      if ((c >= u'A' && c <= u'Z') || c >= 0x00C0 || IsLowerCaseLetter(c)) return true;
    }
    return false;
  };
  auto hasLowerCase = [](std::u16string_view t) {
    for (char16_t c : t) {
      if (IsLowerCaseLetter(c)) return true;
    }
    return false;
  };
  // The heading rows are gathered from the English column and then compared with the list, so an
  // English text that gains or loses its small letters fails here until the list is changed with
  // it.
  std::set<int> upperRows;
  for (int row = 0; row < kMessageRows; ++row) {
    if (!hasLowerCase(Cell(row, 0))) upperRows.insert(row);
  }
  const std::set<int> expected = {Text::StartGame, Text::Settings, Text::Display,
                                  Text::Graphics, Text::Sound, Text::Interface};
  ASSERT_EQ(upperRows, expected);
  for (int row : upperRows) {
    for (int column = 1; column < kLanguageCount; ++column) {
      EXPECT_TRUE(hasLetter(Cell(row, column))) << Where(row, column);
      EXPECT_FALSE(hasLowerCase(Cell(row, column))) << Where(row, column);
    }
  }
}

// The codes are those of the game client's locale files.
TEST(LanguageTable, CodesAndNamesOfTheGameClient) {
  // The position counts as much as the text, since a language's index is also its column in
  // MessageTable: German, at 2, is the third column. A larger kLanguageCount would leave null
  // entries at the end, so a new language needs its own entry here.
  const struct {
    const char16_t* code;
    const char16_t* name;
  } expected[kLanguageCount] = {
      {u"en", u"English"},  {u"fr", u"Français"},   {u"de", u"Deutsch"},    {u"es", u"Español"},
      {u"it", u"Italiano"}, {u"pt", u"Português"},  {u"pl", u"Polski"},     {u"ro", u"Română"},
      {u"gr", u"Ελληνικά"}, {u"tr", u"Türkçe"},     {u"cz", u"Čeština"},    {u"dk", u"Dansk"},
      {u"nl", u"Nederlands"}, {u"hu", u"Magyar"},   {u"ru", u"Русский"},
  };
  for (int i = 0; i < kLanguageCount; ++i) {
    EXPECT_EQ(std::u16string_view(LanguageTable[i].code), expected[i].code) << i;
    EXPECT_EQ(std::u16string_view(LanguageTable[i].name), expected[i].name) << i;
  }
}

TEST(LanguageIndexForCode, MatchesExactlyOrFallsBackToEnglish) {
  // Index 0 is both English itself and the fallback. Case and length must match, so "FR", "fra"
  // and "fr " all give 0, and so do "el", "cs" and "da", because the table has "gr", "cz" and "dk"
  // for those languages. The last case is three units long with a null at its end: read as a C
  // string it would wrongly match "fr".
  const struct {
    std::u16string_view code;
    int32_t index;
  } cases[] = {
      {u"en", 0},  {u"fr", 1},   {u"de", 2},   {u"gr", 8},  {u"cz", 10}, {u"dk", 11},
      {u"ru", 14}, {u"EN", 0},   {u"FR", 0},   {u"Fr", 0},  {u"el", 0},  {u"cs", 0},
      {u"da", 0},  {u"", 0},     {u"f", 0},    {u"fra", 0}, {u" fr", 0}, {u"fr ", 0},
      {std::u16string_view(u"fr\0", 3), 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LanguageIndexForCode(c.code), c.index)
        << std::string(c.code.begin(), c.code.end());
  }
}

TEST(LocalText, FollowsTheCurrentLanguage) {
  // The language is global and outlives this test, so the old value is kept and put back for the
  // tests that follow.
  const int32_t saved = UiLanguage.load();
  for (int32_t column = 0; column < kLanguageCount; ++column) {
    UiLanguage = column;
    // Both sides are pointers, so this asks for the table's own cell and not merely for an equal
    // text.
    EXPECT_EQ(LocalText(Text::StartGame), Cell(Text::StartGame, column)) << column;
    EXPECT_EQ(LocalText(Text::MaintenanceSoon), Cell(Text::MaintenanceSoon, column)) << column;
  }
  UiLanguage = saved;
}

// A table with holes: an empty cell and a null cell in the German column.
TEST(LocalText, EmptyOrNullCellFallsBackToEnglishAlone) {
  // Copies the pointers and not the texts, so holes can be made without touching the real table.
  std::vector<const char16_t*> table(MessageTable, MessageTable + kMessageRows * kLanguageCount);
  const int32_t german = 2;
  table[kLanguageCount * Text::Save + german] = u"";
  table[kLanguageCount * Text::Cancel + german] = nullptr;

  EXPECT_EQ(std::u16string_view(TextFromTable(table.data(), german, Text::Save)), u"Save");
  EXPECT_EQ(std::u16string_view(TextFromTable(table.data(), german, Text::Cancel)), u"Cancel");
  // A filled cell of the same column still comes out in German: the fallback is decided for each
  // cell, not for the language.
  EXPECT_EQ(std::u16string_view(TextFromTable(table.data(), german, Text::Settings)),
            Cell(Text::Settings, german));
  // An id made by adding to a named one is looked up like any other.
  EXPECT_EQ(std::u16string_view(TextFromTable(table.data(), german, Text::ViewDistance + 2)),
            Cell(Text::ViewDistance + 2, german));
}

TEST(LocalText, OutOfRangeInputNeverGivesNull) {
  // Both edges are tried, one below the first and one past the last. A language out of range gives
  // the English text, an id out of range an empty one, so callers need no null check.
  const struct {
    int32_t language;
    TextId id;
    std::u16string_view want;
  } cases[] = {
      {-1, Text::Save, u"Save"},
      {kLanguageCount, Text::Save, u"Save"},
      {0, -1, u""},
      {0, kMessageRows, u""},
  };
  for (const auto& c : cases) {
    const char16_t* text = TextFromTable(MessageTable, c.language, c.id);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string_view(text), c.want) << c.language << " " << c.id;
  }
  EXPECT_NE(LocalText(kMessageRows), nullptr);
}

}  // namespace
