#include "update/list/game_paths.h"

#include <gtest/gtest.h>

#include <string>

#include "base/text.h"
#include "common/planted_links.h"
#include "common/temp_game_folder.h"
#include "core/process_values.h"

namespace {

class GameFilePathTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = GameFolder; }
  void TearDown() override { GameFolder = saved_; }
  std::u16string saved_;
};

TEST_F(GameFilePathTest, JoinsFolderAndTurnsSlashes) {
  GameFolder = u"D:\\Game\\";
  EXPECT_EQ(GameFilePath("data/pack/a.bin"), u"D:\\Game\\data\\pack\\a.bin");
  EXPECT_EQ(GameFilePath("vorand.bin"), u"D:\\Game\\vorand.bin");
  // The manifest path is UTF-8 and the result UTF-16: the bytes E2 82 AC become the single unit
  // U+20AC.
  EXPECT_EQ(GameFilePath("m\xC3\xBCsik/\xE2\x82\xAC.ogg"), u"D:\\Game\\m\u00FCsik\\\u20AC.ogg");
}

TEST_F(GameFilePathTest, SlashesInTheFolderTurnToo) {
  GameFolder = u"C:/Games/Vorand\\";
  EXPECT_EQ(GameFilePath("a/b"), u"C:\\Games\\Vorand\\a\\b");
}

TEST_F(GameFilePathTest, LauncherTemporariesAreKnownByName) {
  const std::u16string savedLauncher = LauncherPath;
  GameFolder = u"D:\\Game\\";
  LauncherPath = u"D:\\Game\\Launcher.exe";
  const struct {
    const char16_t* relative;
    bool temporary;
  } cases[] = {
      {u"vorand.bin.launcher-part", true},
      {u"data\\pack\\a.bin.LAUNCHER-PART", true},
      {u".launcher-part", false},
      {u"data\\a.bin.launcher-part.sha256", true},
      {u"data\\a.bin.sha256", false},
      {u"launcher.cache.tmp", true},
      {u"Launcher.Created.tmp", true},
      {u"kovarn.cfg.saving", true},
      {u"locale.cfg.saving", true},
      {u"launcher.exe.new", true},
      {u"data\\launcher.cache.tmp", false},
      {u"data\\launcher.exe.new", false},
      {u"launcher.cache", false},
      {u"vorand.bin", false},
      {u"other.cfg.saving", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsLauncherTemporary(c.relative), c.temporary)
        << std::string(c.relative, c.relative + std::char_traits<char16_t>::length(c.relative));
  }
  // A launcher outside the game folder has no ".new" in it.
  LauncherPath = u"E:\\Tools\\launcher.exe";
  EXPECT_FALSE(IsLauncherTemporary(u"launcher.exe.new"));
  LauncherPath = savedLauncher;
}

}  // namespace

namespace {

// The look on the way to listed files in list order, through one record of
// the folders seen: a link or a missing folder anywhere on the way is found,
// whether or not an earlier path shared the folders above it.
TEST(WayToTest, FindsALinkOrAGapAnywhereOnTheWay) {
  TempGameFolder folder;
  OutsideFolder outside;
  outside.Write("tree/f.bin", "outside");
  folder.Write("a/b/c/f.bin", "f");
  folder.Write("a/file.bin", "f");
  if (!PlantLink(outside.Path("tree"), folder.Path("a/b/link")) ||
      !PlantLink(outside.Path("tree"), folder.Path("top"))) {
    GTEST_SKIP() << "the system makes no symbolic links here";
  }
  const struct {
    const char16_t* path;
    Way way;
    const char16_t* link;
  } steps[] = {
      {u"vorand.bin", Way::Real, u""},
      {u"a\\b\\c\\f.bin", Way::Real, u""},
      {u"a\\b\\c\\g.bin", Way::Real, u""},       // the same folders, not asked again
      {u"a\\b\\link\\f.bin", Way::Link, u"a\\b\\link"},
      {u"a\\b\\link\\deeper\\f.bin", Way::Link, u"a\\b\\link"},
      {u"a\\b\\c\\h.bin", Way::Real, u""},
      {u"top\\f.bin", Way::Link, u"top"},
      {u"a\\missing\\f.bin", Way::Missing, u""},
      {u"a\\file.bin\\f.bin", Way::Missing, u""},  // a file on the way
      {u"a\\b\\c\\f.bin", Way::Real, u""},
  };
  FoldersSeen seen;
  for (const auto& step : steps) {
    SCOPED_TRACE(WideToUtf8(step.path));
    std::u16string link;
    EXPECT_EQ(WayTo(GameFolder + step.path, seen, &link), step.way);
    EXPECT_EQ(link, step.way == Way::Link ? GameFolder + step.link : u"");
    // A record of nothing seen gives the same answer.
    FoldersSeen fresh;
    EXPECT_EQ(WayTo(GameFolder + step.path, fresh), step.way);
  }
}

}  // namespace
