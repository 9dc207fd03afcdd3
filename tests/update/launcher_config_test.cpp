/*
 * Writes small launcher.cfg texts into a temporary game folder and compares what the readers
 * return for them. Most tests here are tables of file texts with expected values, and one folder
 * serves a whole table, so a reader has to look at the file again at each call instead of keeping
 * an earlier answer. Together the tables fix the syntax the keys share (exact lower-case key right
 * before "=", trailing blanks dropped) and the points where keys differ, such as which of several
 * lines counts.
 */
#include "update/run/launcher_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/temp_game_folder.h"

namespace {

// No launcher.cfg is written here, so url and patch give back the fallback passed in, and the exe
// name gives its own default.
TEST(LauncherConfigTest, WithoutAFileEveryKeyHasItsDefault) {
  TempGameFolder folder;
  EXPECT_EQ(ReadConfigValue("url", BuiltInWebsiteAddress()), BuiltInWebsiteAddress());
  EXPECT_EQ(ReadConfigValue("patch", BuiltInPatchAddress()), BuiltInPatchAddress());
  EXPECT_EQ(ReadGameExeName(), u"vorand.bin");
  EXPECT_EQ(BuiltInWebsiteAddress().rfind(u"https://", 0), 0u);
  EXPECT_EQ(BuiltInPatchAddress().rfind(u"https://", 0), 0u);
}

// An exe line with a slash, a colon or a step up such as "..\" is refused, and an earlier accepted
// line then stays in force. url and patch take such characters as they stand.
TEST(LauncherConfigTest, TakesTheLastAcceptableLineOfEachKey) {
  const std::string longUrl = "url=http://" + std::string(589, 'a');  // 600 bytes
  struct Case {
    const char* name;
    std::string file;
    std::u16string url, patch, exe;
  } cases[] = {
      {"plain values, LF", "url=http://a\npatch=http://p/x\nexe=game.bin\n", u"http://a",
       u"http://p/x", u"game.bin"},
      {"key and = only", "url=\npatch=\nexe=\n", u"D", u"D", u"vorand.bin"},
      {"blank before =", "url =http://a\nexe =g.bin\n", u"D", u"D", u"vorand.bin"},
      {"blank before key", " url=http://a\n\texe=g.bin\n", u"D", u"D", u"vorand.bin"},
      {"upper-case key", "URL=http://a\nEXE=g.bin\n", u"D", u"D", u"vorand.bin"},
      {"later line wins", "patch=http://one\npatch=http://two\n", u"D", u"http://two",
       u"vorand.bin"},
      {"refused exe keeps the earlier one", "exe=first.bin\nexe=..\\evil.exe\n", u"D", u"D",
       u"first.bin"},
      {"exe with a colon", "exe=C:evil.exe\n", u"D", u"D", u"vorand.bin"},
      {"exe with a slash", "exe=bin/evil.exe\n", u"D", u"D", u"vorand.bin"},
      {"url and patch are not checked", "url=C:\\x/y\npatch=a:b\n", u"C:\\x/y", u"a:b",
       u"vorand.bin"},
      {"inner blank, trailing blanks, CRLF", "exe=my game.bin \t \r\n", u"D", u"D",
       u"my game.bin"},
      {"byte-order mark hides the first line", "\xEF\xBB\xBFurl=http://first\nexe=x.bin\n",
       u"D", u"D", u"x.bin"},
      {"UTF-8 value", "exe=j\xC3\xA1t\xC3\xA9k.bin\n", u"D", u"D", u"j\u00e1t\u00e9k.bin"},
      {"comments and unknown keys", "# url=http://x\n;exe=y\nhost=z\n\n", u"D", u"D",
       u"vorand.bin"},
      {"no line end at the end", "url=http://last", u"http://last", u"D", u"vorand.bin"},
      {"600-byte line is cut at 511 bytes", longUrl + "\n",
       u"http://" + std::u16string(500, u'a'), u"D", u"vorand.bin"},
  };
  TempGameFolder folder;
  for (const Case& c : cases) {
    folder.Write("launcher.cfg", c.file);
    // No case writes "D" as a value, so getting it back proves that no line of the key was taken.
    EXPECT_EQ(ReadConfigValue("url", u"D"), c.url) << c.name;
    EXPECT_EQ(ReadConfigValue("patch", u"D"), c.patch) << c.name;
    EXPECT_EQ(ReadGameExeName(), c.exe) << c.name;
  }
}

TEST(LauncherConfigTest, TheRestOfALongLineCountsAsALineOfItsOwn) {
  TempGameFolder folder;
  // The first piece ends after 511 bytes; the second piece starts with "exe=".
  folder.Write("launcher.cfg", "url=" + std::string(507, 'x') + "exe=piece.bin\n");
  // One filler byte more or less would move "exe=" off the start of the second piece, and the
  // default name would come back.
  EXPECT_EQ(ReadGameExeName(), u"piece.bin");
}

// Connections count from 1 to 16 and otherwise read as 6; a refused rate reads as 0. Digits must
// start right after "=", so " 4" and "+100" fail.
TEST(LauncherConfigTest, ConnectionsAndMaxRateFallBackOnAnythingButAPlainNumber) {
  struct Case {
    const char* file;
    int connections;
    int64_t maxRate;
  } cases[] = {
      {"", 6, 0},
      {"connections=\nmaxrate=\n", 6, 0},
      {"connections=1\nmaxrate=250\n", 1, 250},
      {"connections=16\nmaxrate=0\n", 16, 0},
      {"connections=0\nmaxrate=-5\n", 6, 0},
      {"connections=17\nmaxrate=12k\n", 6, 0},
      {"connections= 4\nmaxrate=+100\n", 6, 0},
      {"connections=4x\nmaxrate=1.5\n", 6, 0},
      {"connections=99999999999\nmaxrate=99999999999\n", 6, 0},
      {"connections=3 \r\nmaxrate=1024\t\r\n", 3, 1024},
      {"connections=2\nconnections=5\n", 5, 0},
  };
  TempGameFolder folder;
  for (const Case& c : cases) {
    folder.Write("launcher.cfg", c.file);
    EXPECT_EQ(ReadConnectionCount(), c.connections) << c.file;
    EXPECT_EQ(ReadMaxRateKiB(), c.maxRate) << c.file;
  }
}

// Up to nine digits are taken, leading zeros included. Unlike with exe, a refused last line does
// not bring back an earlier good one.
TEST(LauncherConfigTest, RunLimitIsPlainSecondsZeroIsNoneAnythingElseTheDefault) {
  constexpr int64_t kDefault = 172800;  // 48 hours
  // Checked while compiling, so a changed default stops the build here: 48 * 3600 = 172800.
  static_assert(kDefaultRunLimitSeconds == kDefault);
  struct Case {
    const char* file;
    int64_t seconds;
  } cases[] = {
      {"", kDefault},
      {"runlimit=\n", kDefault},
      {"runlimit=5\n", 5},
      {"runlimit=0\n", 0},  // no bound, as before the key
      {"runlimit=007\n", 7},
      {"runlimit=999999999\n", 999999999},
      {"runlimit=1000000000\n", kDefault},  // ten digits
      {"runlimit=-5\n", kDefault},
      {"runlimit=+60\n", kDefault},
      {"runlimit=2h\n", kDefault},
      {"runlimit=1.5\n", kDefault},
      {"runlimit= 60\n", kDefault},
      {"runlimit =60\nRunLimit=60\n", kDefault},
      {"runlimit=30 \r\n", 30},
      {"runlimit=30\nrunlimit=x\n", kDefault},  // the last line counts, refused or not
      {"runlimit=x\nrunlimit=30\n", 30},
  };
  TempGameFolder folder;
  for (const Case& c : cases) {
    folder.Write("launcher.cfg", c.file);
    EXPECT_EQ(ReadRunLimitSeconds(), c.seconds) << c.file;
  }
}

// Mirror lines add up instead of replacing each other, and repeats are kept: m2, m1, m2 comes back
// as three addresses. An empty proxy text means that none is set.
TEST(LauncherConfigTest, MirrorLinesAllCountInOrderAndTheLastProxyWins) {
  struct Case {
    const char* file;
    std::vector<std::u16string> mirrors;
    std::u16string proxy;
  } cases[] = {
      {"", {}, u""},
      {"patch=http://a\n", {}, u""},
      {"mirror=http://m1\nmirror=http://m2/x\r\n", {u"http://m1", u"http://m2/x"}, u""},
      // Not lines of the key: no value, a blank before "=", another case, a leading blank.
      {"mirror=\nmirror =http://b\nMirror=http://c\n mirror=http://d\n", {}, u""},
      {"mirror=http://m2\nmirror=http://m1\nmirror=http://m2\n",
       {u"http://m2", u"http://m1", u"http://m2"}, u""},
      {"proxy=http://p1:3128\nproxy=http://p2:8888\n", {}, u"http://p2:8888"},
      {"proxy=\n", {}, u""},
  };
  TempGameFolder folder;
  for (const Case& c : cases) {
    folder.Write("launcher.cfg", c.file);
    EXPECT_EQ(ReadMirrorAddresses(), c.mirrors) << c.file;
    EXPECT_EQ(ReadProxyAddress(), c.proxy) << c.file;
  }
}

TEST(LauncherConfigTest, ListQueryIsOnUnlessTheLastLineSaysZero) {
  struct Case {
    const char* file;
    bool query;
  } cases[] = {
      {"", true},
      {"listquery=0\n", false},
      {"listquery=0\r\n", false},
      {"listquery=1\n", true},
      {"listquery=0\nlistquery=1\n", true},
      {"listquery=1\nlistquery=0\n", false},
      {"listquery=off\n", true},  // only 0 turns it off
      {"listquery=\n", true},
  };
  TempGameFolder folder;
  for (const Case& c : cases) {
    folder.Write("launcher.cfg", c.file);
    EXPECT_EQ(ReadListQuery(), c.query) << c.file;
  }
}

}  // namespace
