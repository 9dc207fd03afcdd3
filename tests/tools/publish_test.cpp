/*
 * Checks the publishing tool's text rules on values held in memory: which paths a pattern takes,
 * which file names can be carried to Windows, and the written forms of the list and of the key
 * file. The first two are plain tables of input and verdict. The other two write a value, read it
 * back and compare the fields; for the list the reader is the launcher's own ReadManifest, so
 * writer and reader are held to one format.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/json.h"
#include "base/text.h"
#include "tools/publish/game_walk.h"
#include "tools/publish/key_file.h"
#include "tools/publish/manifest_writer.h"
#include "tools/publish/path_glob.h"
#include "update/list/manifest.h"

namespace {

TEST(PathGlob, MatchesWithinAndAcrossFolders) {
  struct Case {
    const char16_t* pattern;
    const char16_t* path;
    bool matches;
  } cases[] = {
      {u"*.tmp", u"a.tmp", true},
      {u"*.tmp", u"dir/a.tmp", false},  // "*" stays within one folder name
      {u"**/*.tmp", u"a.tmp", true},    // "**" may stand for no folder at all
      {u"**/*.tmp", u"x/y/z/a.tmp", true},
      {u"**/*.tmp", u"x/a.tmp/b", false},
      {u"screens/**", u"screens/a/b.png", true},
      {u"screens/**", u"screens", true},
      {u"screens/**", u"screenshots/a", false},
      {u"a/**/b", u"a/b", true},
      {u"a/**/b", u"a/x/y/b", true},
      {u"a/**/b", u"a/x/y/c", false},
      {u"?.bin", u"a.bin", true},
      {u"?.bin", u"ab.bin", false},
      {u"a?b", u"a/b", false},  // "?" never matches a separator
      {u"*", u"", true},
      {u"a*b*c", u"axxbyyc", true},
      {u"a*b*c", u"axxbyy", false},
      {u"data", u"data/file", false},
      {u"**", u"any/thing", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PathGlobMatches(c.pattern, c.path), c.matches)
        << WideToUtf8(c.pattern) << " ~ " << WideToUtf8(c.path);
  }
}

// Device names are refused in small letters too, with an extension, with a space before the dot
// ("Con .log") and with a superscript digit. Longer or other names that only begin alike pass:
// "console.txt", "com0", "lpt10".
TEST(GameNames, NamesALauncherOnWindowsCannotCarry) {
  struct Case {
    // A string and not a pointer to a literal, as the last case needs a lone surrogate, which a
    // universal character name cannot express.
    std::u16string name;
    bool carried;
  } cases[] = {
      {u"vorand.bin", true},
      {u"with space.txt", true},
      {u"\u00e9t\u00e9 \u65e5\u672c.dat", true},
      {u"\U0001F600.png", true},
      {u".hidden", true},
      {u"console.txt", true},
      {u"com0", true},
      {u"a:b", false},
      {u"back\\slash", false},
      {u"what?", false},
      {u"star*", false},
      {u"pipe|", false},
      {u"quote\"", false},
      {u"tab\there", false},
      {u"dot.", false},
      {u"space ", false},
      {u"NUL", false},
      {u"nul.txt", false},
      {u"Con .log", false},
      {u"com1.dat", false},
      {u"LPT9", false},
      {u"com\u00b2.log", false},
      {u"lpt10", true},
      {u"broken\uFFFD", false},
      {std::u16string(1, char16_t(0xD800)) + u"x", false},  // a lone surrogate
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NameProblem(c.name).empty(), c.carried) << WideToUtf8(c.name);
  }
}

TEST(ManifestWriter, WrittenBodyReadsBackAsTheSameList) {
  // Holds what JSON must escape (quote, backslash, control characters), what it may leave as it is
  // (slash, 0x7F) and UTF-8 beyond ASCII.
  std::string awkward = "q\" b\\ / \x01\x1f\x7f\n\r\t\b\f \xC3\xA9\xE6\x97\xA5";
  PublishedList list;
  list.build = awkward;
  list.note = "";
  list.created = 1700000000;
  // Within one name: "/" and "\\" separate names, a trailing space ends none.
  std::string awkwardName = "q\" b\x01\x1f\x7f\n\r\t\b\f \xC3\xA9\xE6\x97\xA5";
  // The entries differ in path, size, digest and seed, so a value that slips from one to the other
  // shows.
  list.files = {{"a/" + awkwardName, 5, std::string(64, 'a'), false, {}},
                {"b.bin", 0, std::string(64, 'b'), true, {}}};
  list.cleanTop = {".dll", awkward};
  list.cleanDirs = {"data\\sub"};
  std::string body = ManifestBodyText(list);

  Manifest manifest;
  ASSERT_TRUE(ReadManifest(body, &manifest)) << body;
  EXPECT_EQ(manifest.build, awkward);
  EXPECT_EQ(manifest.note, "");
  EXPECT_EQ(manifest.created, 1700000000);
  ASSERT_EQ(manifest.entries.size(), 2u);
  EXPECT_EQ(manifest.entries[0].path, "a/" + awkwardName);
  EXPECT_EQ(manifest.entries[0].size, 5);
  EXPECT_FALSE(manifest.entries[0].seed);
  EXPECT_EQ(DigestHex(manifest.entries[1]), std::string(64, 'b'));
  EXPECT_TRUE(manifest.entries[1].seed);
  const JsonValue& top = manifest.clean.Member("top");
  ASSERT_EQ(top.items.size(), 2u);
  EXPECT_EQ(top.items[1].AsString(), awkward);
  EXPECT_EQ(manifest.clean.Member("dirs").items.at(0).AsString(), "data\\sub");
}

TEST(KeyFile, ParsesTheWrittenFormAndNamesWhatIsWrong) {
  SigningKey key;
  // Neighbouring bytes differ, so one out of place shows: 0, 7, 14 up to 217, and 255 down to 192.
  // The first private byte is 0 and must keep both its hex digits.
  for (int i = 0; i < 32; ++i) key.privateKey[i] = static_cast<uint8_t>(i * 7);
  for (int i = 0; i < 64; ++i) key.publicKey[i] = static_cast<uint8_t>(255 - i);
  std::string text = KeyFileText(key);
  // The header with its line end takes 12 characters and 32 bytes make 64 hex digits, so behind
  // the next line end the public part starts at 12 + 64 + 1 = 77; its 64 bytes make 128 digits.
  std::string d = text.substr(12, 64), q = text.substr(77, 128);
  ASSERT_EQ(text, "VORAND-KEY1\n" + d + "\n" + q + "\n");

  // CRLF line ends and a missing last line end are accepted. The shortened private part lacks one
  // byte (62 digits), while the line with "zz" keeps its 128 characters, so there only the digits
  // are wrong.
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {text, true},
      {"VORAND-KEY1\r\n" + d + "\r\n" + q + "\r\n", true},
      {"VORAND-KEY1\n" + d + "\n" + q, true},
      {"VORAND-KEY2\n" + d + "\n" + q + "\n", false},
      {"VORAND-KEY1\n" + d + "\n", false},
      {"VORAND-KEY1\n" + d.substr(2) + "\n" + q + "\n", false},
      {"VORAND-KEY1\n" + d + "\n" + q.substr(0, 126) + "zz\n", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SigningKey parsed;
    std::string problem = ParseKeyFile(c.text, &parsed);
    EXPECT_EQ(problem.empty(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(std::string(parsed.privateKey, parsed.privateKey + 32),
                std::string(key.privateKey, key.privateKey + 32));
      EXPECT_EQ(std::string(parsed.publicKey, parsed.publicKey + 64),
                std::string(key.publicKey, key.publicKey + 64));
    }
  }
}

}  // namespace
