// Every file the launcher saves over an old one goes through a temporary
// beside it that is flushed and then moved over the old file: a program that
// holds the old file open still reads it whole, and a link planted at the
// name is replaced itself, never written through. (That the bytes reach the
// disk before the move cannot be shown without cutting the power.)
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/planted_links.h"
#include "common/temp_game_folder.h"
#include "platform/fs.h"
#include "settings/display_modes.h"
#include "settings/game_settings.h"
#include "update/check/hash_cache.h"
#include "update/list/rollback_guard.h"

namespace {

DisplayModeSource OneModeDisplay() {
  return {[](DisplayMode* mode) {
            *mode = {1280, 720, 32};
            return true;
          },
          [](int index, DisplayMode* mode) {
            *mode = {1280, 720, 32};
            return index < 1;
          }};
}

// One save of one file: what is there before, how the launcher saves it, and
// the bytes it saves.
struct Save {
  const char* file;
  const char* old;
  std::function<void()> save;
  std::string saved;
};

std::vector<Save> EverySave() {
  auto settings = [](auto change) {
    return [change] {
      Settings = GameSettings{};
      LoadGameSettings(OneModeDisplay());
      change(Settings);
      SaveGameSettings();
    };
  };
  return {
      {"launcher.cache", "1:1\tdigest\told\n",
       [] {
         HashCache.clear();
         HashCache.Set(u"data\\a.bin", "2:2", std::string(64, 'a'));
         SaveHashCache();
         HashCache.clear();
       },
       "2:2\t" + std::string(64, 'a') + "\tdata\\a.bin\n"},
      {"launcher.created", "100\n", [] { SaveCreatedFloor(205); }, "205\n"},
      {"kovarn.cfg", "GAMMA 3\n", settings([](GameSettings&) {}), ""},
      {"interface.cfg", "FONT_SIZE 12\n", settings([](GameSettings& s) { s.largeFont = 1; }),
       "FONT_SIZE 17\n"},
      {"locale.cfg", "LOCALE 1252 en\n", settings([](GameSettings& s) { s.languageIndex = 1; }),
       "LOCALE 1252 de\n"},
  };
}

// The game folder the settings saves need beside the file under test.
void WriteGameFiles(const TempGameFolder& game) {
  game.Write("locale_en.cfg", "LOCALE 1252 en\n");
  game.Write("locale_de.cfg", "LOCALE 1252 de\n");
  if (!game.Exists("locale.cfg")) game.Write("locale.cfg", "LOCALE 1252 en\n");
}

void ExpectSaved(const TempGameFolder& game, const Save& save) {
  EXPECT_FALSE(std::filesystem::is_symlink(game.Path(save.file)));
  const std::string now = game.Read(save.file);
  EXPECT_NE(now, save.old);
  if (!save.saved.empty()) {
    EXPECT_EQ(now, save.saved);
  }
  for (const char* ending : {".tmp", ".saving"}) {
    EXPECT_FALSE(game.Exists(std::string(save.file) + ending)) << ending;
  }
}

class DurableSavesTest : public ::testing::Test {
 protected:
  void TearDown() override {
    Settings = GameSettings{};
    HashCache.clear();
  }
  LogCapture log;
};

// Whether the system moves a file over one that is open for reading (with its
// deletion shared). Linux does; Windows (Wine too) refuses while the reader
// keeps it open.
bool ReplacesUnderAReader(const TempGameFolder& game) {
  game.Write("probe", "old");
  game.Write("probe.new", "new");
  plat::File reader;
  reader.Open(TempGameFolder::ToGamePath(game.Path("probe")), plat::OpenMode::ReadSequential);
  const bool replaced = plat::MoveFileReplaceWriteThrough(
      TempGameFolder::ToGamePath(game.Path("probe.new")),
      TempGameFolder::ToGamePath(game.Path("probe")));
  reader.Close();
  std::filesystem::remove(game.Path("probe"));
  std::filesystem::remove(game.Path("probe.new"));
  return replaced;
}

// A reader that opened the old file before the save (the game, an editor)
// goes on reading the old bytes whole; a save in place would have emptied
// them under it. Where the system refuses to replace an open file the save
// fails instead, and the old file stays whole at its name too.
TEST_F(DurableSavesTest, AReaderOfTheOldFileKeepsItWhole) {
  for (const Save& save : EverySave()) {
    SCOPED_TRACE(save.file);
    TempGameFolder game;
    const bool replaces = ReplacesUnderAReader(game);
    game.Write(save.file, save.old);
    WriteGameFiles(game);
    plat::File reader;
    ASSERT_TRUE(reader.Open(TempGameFolder::ToGamePath(game.Path(save.file)),
                            plat::OpenMode::ReadSequential));
    save.save();
    if (replaces) {
      ExpectSaved(game, save);
    } else {
      EXPECT_EQ(game.Read(save.file), save.old);
    }
    std::string read(64, '\0');
    const int64_t got = reader.Read(read.data(), read.size());
    ASSERT_GE(got, 0);
    read.resize(static_cast<size_t>(got));
    EXPECT_EQ(read, save.old);
  }
}

// A link at the name, symbolic or hard, to a file outside the game folder:
// the save puts a file of its own in the link's place and the file outside
// keeps its bytes.
TEST_F(DurableSavesTest, ALinkAtTheNameIsReplacedNeverWrittenThrough) {
  for (bool hard : {true, false}) {  // hard links first: some systems make no symbolic ones
    for (const Save& save : EverySave()) {
      SCOPED_TRACE(std::string(save.file) + (hard ? ", a hard link" : ", a link"));
      TempGameFolder game;
      OutsideFolder outside;
      outside.Write("victim", save.old);
      WriteGameFiles(game);
      std::filesystem::remove(game.Path(save.file));
      if (hard) {
        std::filesystem::create_hard_link(outside.Path("victim"), game.Path(save.file));
      } else if (!PlantLink(outside.Path("victim"), game.Path(save.file))) {
        GTEST_SKIP() << "the system makes no symbolic links here";
      }
      const auto before = outside.Snapshot();
      save.save();
      ExpectSaved(game, save);
      EXPECT_EQ(outside.Snapshot(), before);
    }
  }
}

}  // namespace
