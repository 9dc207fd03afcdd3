/*
 * Exercises loading, limiting and saving of the settings by putting small config files into a
 * temporary game folder and then looking at the global Settings or at the bytes a save leaves. The
 * usual path is folder.Write, LoadGameSettings with a fixed fake display, a change to Settings,
 * SaveGameSettings and folder.Read. Each save here follows a load, which fills the resolution and
 * language lists that the indices in Settings point into.
 */
#include "settings/game_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/messages.h"
#include "common/planted_links.h"
#include "common/temp_game_folder.h"
#include "platform/fs.h"
#include "settings/display_modes.h"

namespace {

// A display whose current mode is 1920 x 1080 and that lists two modes.
DisplayModeSource TestDisplay() {
  // Indices from 2 up return false, which ends an enumeration. The current mode is also the second
  // one listed, so a load without WIDTH and HEIGHT selects index 1.
  return {[](DisplayMode* mode) {
            *mode = {1920, 1080, 32};
            return true;
          },
          [](int index, DisplayMode* mode) {
            if (index == 0) *mode = {1280, 720, 32};
            if (index == 1) *mode = {1920, 1080, 32};
            return index < 2;
          }};
}

// Builds one line the way a save lays it out, with the value starting at column 24: BPP is
// followed by 21 spaces. The key may have at most 24 characters, because the subtraction is
// unsigned and would wrap to a huge count.
std::string Field(const std::string& key, const std::string& value) {
  return key + std::string(24 - key.size(), ' ') + value + "\n";
}

// GoogleTest builds a new fixture object for each test, so folder and log start fresh. Settings
// and UiLanguage are globals that outlive a test and have to be reset by hand.
class GameSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings = GameSettings{};
    UiLanguage = 0;
  }
  void TearDown() override { UiLanguage = 0; }

  TempGameFolder folder;
  LogCapture log;
};

// Words are separated by spaces or tabs, and \r\n ends a line as well as \n does. Blank lines give
// no entry, a lone word gets an empty value, and words after the second are dropped.
TEST_F(GameSettingsTest, ReadsTheFirstTwoWordsOfEveryLineWithAWord) {
  folder.Write("kovarn.cfg",
               "WIDTH 1024\r\n\r\n   \nSOLO\n\t GAMMA\t3 extra words\n" + std::string(300, 'k') +
                   " v\n");
  const ConfigEntries entries = ReadGameConfig();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].key, "WIDTH");
  EXPECT_EQ(entries[0].value, "1024");
  EXPECT_EQ(entries[1].key, "SOLO");
  EXPECT_EQ(entries[1].value, "");
  EXPECT_EQ(entries[2].key, "GAMMA");
  EXPECT_EQ(entries[2].value, "3");
  // A word longer than 255 bytes is cut, and its rest becomes the value.
  EXPECT_EQ(entries[3].key, std::string(255, 'k'));
  // 300 - 255 = 45 letters are left over. They take the place of the value, so the v counts as a
  // third word and is dropped.
  EXPECT_EQ(entries[3].value, std::string(45, 'k'));
}

// Lookup and set both act on the first match, so "width" wins over "WIDTH" although the second is
// spelled exactly like the request. A set changes the value but keeps the spelling of the key, and
// a key that is not found is appended.
TEST_F(GameSettingsTest, LookupAndSetIgnoreAsciiCaseAndKeepTheFirstEntry) {
  ConfigEntries entries{{"width", "800"}, {"WIDTH", "640"}, {"Gamma", "3"}};
  EXPECT_EQ(ConfigLookup(entries, "WIDTH", "x"), "800");
  EXPECT_EQ(ConfigLookup(entries, "missing", "x"), "x");
  ConfigSet(entries, "WIDTH", "1920");
  ConfigSet(entries, "NEW_KEY", "1");
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].key, "width");
  EXPECT_EQ(entries[0].value, "1920");
  EXPECT_EQ(entries[1].value, "640");
  EXPECT_EQ(entries[3].key, "NEW_KEY");
}

// Numbers beyond a range move to its nearest end: shadows 9 becomes 5, distance 0 becomes 1. Music
// is a fraction turned into a whole percent, so 0.125 gives 12.5 and then 13, while 0.124 gives
// 12. A word that does not start with a number reads as 0, not as the default. The two flags
// differ: WINDOWED 2 counts as off, SOFTWARE_CURSOR -3 as on.
TEST_F(GameSettingsTest, LoadReadsAndLimitsEveryValue) {
  struct Case {
    const char* name;
    std::string kovarn;
    bool windowed, softwareCursor;
    int32_t shadows, distance, music, effects;
  } cases[] = {
      {"no file: defaults", "", false, false, 3, 3, 50, 4},
      {"values in range", "WINDOWED 1\nSOFTWARE_CURSOR 1\nSHADOW_LEVEL 0\nVISIBILITY 2\n"
                          "MUSIC_VOLUME 0.125\nVOICE_VOLUME 5\n",
       true, true, 0, 2, 13, 5},
      {"values beyond the ranges", "WINDOWED 2\nSOFTWARE_CURSOR -3\nSHADOW_LEVEL 9\n"
                                   "VISIBILITY 0\nMUSIC_VOLUME 1.7\nVOICE_VOLUME -1\n",
       false, true, 5, 1, 100, 0},
      {"rounding and negatives", "MUSIC_VOLUME 0.124\nSHADOW_LEVEL -4\nVISIBILITY 7\n", false,
       false, 0, 3, 12, 4},
      {"not numbers", "WINDOWED yes\nSHADOW_LEVEL x\nMUSIC_VOLUME loud\nVOICE_VOLUME 3x\n", false,
       false, 0, 3, 0, 3},
      {"negative music, keys in any case", "music_volume -1\nshadow_level 2\n", false, false, 2,
       3, 0, 4},
      {"huge numbers stop at the range", "SHADOW_LEVEL 99999999999999\nMUSIC_VOLUME 1e400\n",
       false, false, 5, 3, 100, 4},
  };
  for (const Case& c : cases) {
    folder.Write("kovarn.cfg", c.kovarn);
    // Settings is not cleared between rows, so a missing key must bring its default back: effects
    // are 0 after the third row and 4 again in the fourth, which has no VOICE_VOLUME.
    LoadGameSettings(TestDisplay());
    EXPECT_EQ(Settings.windowed, c.windowed) << c.name;
    EXPECT_EQ(Settings.softwareCursor, c.softwareCursor) << c.name;
    EXPECT_EQ(Settings.shadowLevel, c.shadows) << c.name;
    EXPECT_EQ(Settings.viewDistance, c.distance) << c.name;
    EXPECT_EQ(Settings.musicVolume, c.music) << c.name;
    EXPECT_EQ(Settings.effectsVolume, c.effects) << c.name;
  }
}

// The longest decimal number at the start of the word counts: .75x stops at the x, and 0.3e drops
// an exponent that has no digits. Without a digit before the exponent the result is 0, and 0x1
// ends after its first 0.
TEST_F(GameSettingsTest, MusicVolumeReadsOnlyADecimalNumber) {
  struct Case {
    const char* value;
    int32_t music;
  } cases[] = {
      {"2.5e-1", 25}, {".75x", 75}, {"0.3e", 30}, {"+1", 100},
      // strtod would read these as infinity, not a number, or a hexadecimal number.
      {"inf", 0}, {"INFINITY", 0}, {"nan", 0}, {"-nan", 0}, {"0x1", 0}, {"0x0.8p1", 0},
      {".", 0}, {"+", 0}, {"e5", 0},
  };
  for (const Case& c : cases) {
    std::string line = "MUSIC_VOLUME ";
    line.append(c.value).push_back('\n');
    folder.Write("kovarn.cfg", line);
    LoadGameSettings(TestDisplay());
    EXPECT_EQ(Settings.musicVolume, c.music) << c.value;
  }
}

// A configured size that the display lacks is put in its sorted place and selected. That holds for
// a width that is no number too: it reads as 0, and 0 x 720 heads the list at index 0.
TEST_F(GameSettingsTest, LoadOffersTheConfiguredOrTheDefaultResolution) {
  using Size = std::pair<int32_t, int32_t>;
  struct Case {
    const char* name;
    std::string kovarn;
    std::vector<Size> list;
    int32_t index;
  } cases[] = {
      {"default from the display", "", {{1280, 720}, {1920, 1080}}, 1},
      {"configured and listed", "WIDTH 1280\nHEIGHT 720\n", {{1280, 720}, {1920, 1080}}, 0},
      {"configured, not listed", "width 1366\nheight 768\n",
       {{1280, 720}, {1366, 768}, {1920, 1080}}, 1},
      {"not a number gives 0", "WIDTH wide\nHEIGHT 720\n", {{0, 720}, {1280, 720}, {1920, 1080}},
       0},
  };
  for (const Case& c : cases) {
    folder.Write("kovarn.cfg", c.kovarn);
    LoadGameSettings(TestDisplay());
    EXPECT_EQ(Settings.resolutions, c.list) << c.name;
    EXPECT_EQ(Settings.resolutionIndex, c.index) << c.name;
  }
}

// The file is read as pairs of a word and a number, wherever the line breaks fall, and a size of
// 17 or more counts as large. In "A b FONT_SIZE 20" the b is no number, so reading ends before
// FONT_SIZE is reached.
TEST_F(GameSettingsTest, FontSizeComesFromTheFirstFontSizePair) {
  struct Case {
    const char* name;
    std::string file;  // empty: no interface.cfg
    int32_t largeFont;
  } cases[] = {
      {"no file", "", 0},
      {"large", "FONT_SIZE 18\n", 1},
      {"exactly 17", "OTHER 4 FONT_SIZE 17", 1},
      {"normal", "FONT_SIZE 16\n", 0},
      {"first pair wins", "FONT_SIZE 12\nFONT_SIZE 20\n", 0},
      {"key case matters", "font_size 20\n", 0},
      {"reading stops at a broken pair", "A b FONT_SIZE 20\n", 0},
  };
  for (const Case& c : cases) {
    // An empty row means no file at all, so the one left by the row before has to go. Removing a
    // file that is not there is no error.
    std::filesystem::remove(folder.Path("interface.cfg"));
    if (!c.file.empty()) folder.Write("interface.cfg", c.file);
    LoadGameSettings(TestDisplay());
    EXPECT_EQ(Settings.largeFont, c.largeFont) << c.name;
  }
}

// With no file to edit, the save starts from ten fixed lines and adds its own eight keys after
// them. Music goes back from percent to a fraction with three decimals, so 50 becomes 0.500.
TEST_F(GameSettingsTest, SaveWithoutAGameConfigWritesTheFixedLinesThenTheKeys) {
  LoadGameSettings(TestDisplay());
  ASSERT_TRUE(SaveGameSettings());
  const std::string expected = Field("BPP", "32") + Field("FREQUENCY", "60") +
                               Field("OBJECT_CULLING", "1") + Field("GAMMA", "3") +
                               Field("IS_SAVE_ID", "0") + Field("SAVE_ID", "0") +
                               Field("PRE_LOADING_DELAY_TIME", "20") +
                               Field("DECOMPRESSED_TEXTURE", "0") +
                               Field("USE_DEFAULT_IME", "0") + Field("SOFTWARE_TILING", "0") +
                               Field("WIDTH", "1920") + Field("HEIGHT", "1080") +
                               Field("WINDOWED", "0") + Field("SOFTWARE_CURSOR", "0") +
                               Field("SHADOW_LEVEL", "3") + Field("VISIBILITY", "3") +
                               Field("MUSIC_VOLUME", "0.500") + Field("VOICE_VOLUME", "4");
  EXPECT_EQ(folder.Read("kovarn.cfg"), expected);
  // Spelled out without Field, so that a wrong padding there cannot hide in the comparison above.
  // 24 columns, two digits and the newline make 27 bytes.
  EXPECT_EQ(folder.Read("kovarn.cfg").substr(0, 27), "BPP                     32\n");
  EXPECT_EQ(folder.Read("interface.cfg"), "FONT_SIZE 16\n");
  EXPECT_FALSE(folder.Exists("kovarn.cfg.saving"));
  // The whole log is compared, so a line written by the load would fail here too. The dash stands
  // in for a language because this folder has no locale files.
  EXPECT_EQ(log.Lines(), std::vector<std::string>{
                             "settings saved: 1920x1080 fullscreen, shadows 3, distance 3, "
                             "music 50%, effects 4, font 16, language -"});
}

// A save never writes through a link planted at one of the files it writes,
// nor reads kovarn.cfg through one (its words would land in the game folder):
// kovarn.cfg and its temporary file end up real files of the game folder, and
// interface.cfg and locale.cfg stay the links they were. A hard link, whose
// bytes are those of a file outside, is treated the same way.
TEST_F(GameSettingsTest, SaveNeverWritesThroughAPlantedLink) {
  for (bool hard : {false, true})
  for (const char* planted : {"kovarn.cfg.saving", "kovarn.cfg", "interface.cfg", "locale.cfg"}) {
    SCOPED_TRACE(std::string(planted) + (hard ? ", a hard link" : ", a link"));
    // Each round gets a new folder, which the load and save below use in place of the fixture's,
    // so no link from an earlier round is left in it.
    TempGameFolder game;
    OutsideFolder outside;
    outside.Write("victim.cfg", "outside bytes");
    // Two locale files are needed to make index 1 a valid choice below: en is listed first and de
    // second.
    game.Write("locale_en.cfg", "LANGUAGE en en");
    game.Write("locale_de.cfg", "LANGUAGE de de");
    if (hard) {
      std::filesystem::create_hard_link(outside.Path("victim.cfg"), game.Path(planted));
    } else if (!PlantLink(outside.Path("victim.cfg"), game.Path(planted))) {
      GTEST_SKIP() << "the system makes no symbolic links here";
    }
    // Taken once the link is in place, so that planting it cannot count as a change.
    const auto before = outside.Snapshot();
    // SetUp does not run between the rounds of this loop, so Settings is cleared here.
    Settings = GameSettings{};
    LoadGameSettings(TestDisplay());
    Settings.languageIndex = 1;  // de: a save copies locale_de.cfg over locale.cfg
    EXPECT_TRUE(SaveGameSettings());
    EXPECT_EQ(outside.Snapshot(), before);
    EXPECT_FALSE(std::filesystem::is_symlink(game.Path("kovarn.cfg")));
    // BPP comes first only when the save starts from its fixed lines. Had the words of the outside
    // file been read, "outside bytes" would head the file.
    EXPECT_EQ(game.Read("kovarn.cfg").substr(0, 27), "BPP                     32\n");
    EXPECT_FALSE(game.Exists("kovarn.cfg.saving"));
  }
}

// Keys already in kovarn.cfg keep their place and spelling, and the missing ones follow at the
// end. Each line is written anew from its first two words, so "CUSTOM a b c" becomes "CUSTOM a".
// The fixed lines such as BPP are not added to a file that exists. The font is kept only as large
// or normal, so 18 is saved as 17.
TEST_F(GameSettingsTest, SaveKeepsWhatItDoesNotEditInPlace) {
  folder.Write("kovarn.cfg", "GAMMA 2\r\nwidth 1024\r\nCUSTOM a b c\r\nHEIGHT 768\r\n");
  folder.Write("interface.cfg", "FONT_SIZE 18\nCHAT 3\n");
  LoadGameSettings(TestDisplay());
  EXPECT_EQ(Settings.largeFont, 1);
  Settings.resolutionIndex = 0;  // 1024 x 768 is first of three
  ASSERT_EQ(Settings.resolutions[0], (std::pair<int32_t, int32_t>{1024, 768}));
  Settings.windowed = true;
  Settings.musicVolume = 7;
  Settings.effectsVolume = 0;
  ASSERT_TRUE(SaveGameSettings());
  EXPECT_EQ(folder.Read("kovarn.cfg"),
            Field("GAMMA", "2") + Field("width", "1024") + Field("CUSTOM", "a") +
                Field("HEIGHT", "768") + Field("WINDOWED", "1") + Field("SOFTWARE_CURSOR", "0") +
                Field("SHADOW_LEVEL", "3") + Field("VISIBILITY", "3") +
                Field("MUSIC_VOLUME", "0.070") + Field("VOICE_VOLUME", "0"));
  EXPECT_EQ(folder.Read("interface.cfg"), "FONT_SIZE 17\n");
  EXPECT_EQ(log.Lines().back(),
            "settings saved: 1024x768 windowed, shadows 3, distance 3, music 7%, effects 0, "
            "font 17, language -");
}

// A key of 24 or more characters leaves no padding in its field. The save must still separate it
// from the value, or the next read would take both as one word. The 23-letter key has room for
// exactly one space and keeps the usual layout.
TEST_F(GameSettingsTest, KeysThatFillTheirFieldKeepTheirValuesThroughASave) {
  const std::string key24(24, 'K'), key30(30, 'L');
  folder.Write("kovarn.cfg", key24 + " 1\n" + key30 + " 2\n" + std::string(23, 'M') + " 3\n");
  LoadGameSettings(TestDisplay());
  ASSERT_TRUE(SaveGameSettings());
  const ConfigEntries entries = ReadGameConfig();
  ASSERT_GE(entries.size(), 3u);
  EXPECT_EQ(entries[0].key, key24);
  EXPECT_EQ(entries[0].value, "1");
  EXPECT_EQ(entries[1].key, key30);
  EXPECT_EQ(entries[1].value, "2");
  EXPECT_EQ(entries[2].value, "3");
  // A key that fits its field keeps the game's own layout.
  EXPECT_NE(folder.Read("kovarn.cfg").find(Field(std::string(23, 'M'), "3")), std::string::npos);
}

// The save reads kovarn.cfg again instead of writing back what the load saw, so a line added in
// between survives.
TEST_F(GameSettingsTest, SaveTakesUpWhatTheGameWroteSinceTheLoad) {
  folder.Write("kovarn.cfg", "WIDTH 1280\nHEIGHT 720\n");
  LoadGameSettings(TestDisplay());
  folder.Write("kovarn.cfg", "WIDTH 1280\nHEIGHT 720\nLAST_SERVER 3\n");
  Settings.musicVolume = 100;
  ASSERT_TRUE(SaveGameSettings());
  const std::string saved = folder.Read("kovarn.cfg");
  EXPECT_NE(saved.find(Field("LAST_SERVER", "3")), std::string::npos);
  EXPECT_NE(saved.find(Field("MUSIC_VOLUME", "1.000")), std::string::npos);
}

// The new text goes to kovarn.cfg.saving first, so a failure there comes before either config file
// is touched. Had interface.cfg been written, its 18 would have become 17. A failed save returns
// false and logs nothing.
TEST_F(GameSettingsTest, AnUnfinishedSaveLeavesTheOldFileWhole) {
  const std::string old = "WIDTH 800\nHEIGHT 600\nGAMMA 3\n";
  folder.Write("kovarn.cfg", old);
  folder.Write("interface.cfg", "FONT_SIZE 18\n");
  LoadGameSettings(TestDisplay());
  // Something in the way of the file the save writes first.
  std::filesystem::create_directory(folder.Path("kovarn.cfg.saving"));
  Settings.windowed = true;
  EXPECT_FALSE(SaveGameSettings());
  EXPECT_EQ(folder.Read("kovarn.cfg"), old);
  EXPECT_EQ(folder.Read("interface.cfg"), "FONT_SIZE 18\n");
  EXPECT_TRUE(log.Lines().empty());
}

// A player may mark the game's config files read-only: a save still writes
// all three and leaves them read-only.
TEST_F(GameSettingsTest, SaveWritesReadOnlyConfigFilesAndKeepsThemReadOnly) {
  folder.Write("kovarn.cfg", Field("WIDTH", "1280") + Field("HEIGHT", "720"));
  folder.Write("interface.cfg", "FONT_SIZE 12\n");
  folder.Write("locale_en.cfg", "LOCALE 1252 en\n");
  folder.Write("locale_de.cfg", "LOCALE 1252 de\n");
  folder.Write("locale.cfg", "LOCALE 1252 de\n");
  const char16_t* names[] = {u"kovarn.cfg", u"interface.cfg", u"locale.cfg"};
  // The attribute goes on after the files have their content, since it can block later writes.
  for (const char16_t* name : names) ASSERT_TRUE(plat::SetReadOnlyAttribute(GameFolder + name));
  LoadGameSettings(TestDisplay());
  // Each of these changes makes one file differ: windowed for kovarn.cfg, the font for
  // interface.cfg, and the switch from de to en for locale.cfg.
  Settings.windowed = true;
  Settings.largeFont = 1;
  Settings.languageIndex = 0;  // en
  ASSERT_TRUE(SaveGameSettings());

  EXPECT_NE(folder.Read("kovarn.cfg").find(Field("WINDOWED", "1")), std::string::npos);
  EXPECT_EQ(folder.Read("interface.cfg"), "FONT_SIZE 17\n");
  EXPECT_EQ(folder.Read("locale.cfg"), "LOCALE 1252 en\n");
  EXPECT_FALSE(folder.Exists("kovarn.cfg.saving"));
  for (const char16_t* name : names) {
    plat::FileAttributes attributes;
    ASSERT_TRUE(plat::QueryAttributes(GameFolder + name, &attributes));
    // The names are plain ASCII, so narrowing each char16_t to a char loses nothing.
    EXPECT_TRUE(attributes.readOnly) << std::string(name, name + std::char_traits<char16_t>::length(name));
  }
  // A write refused because of the attribute must not be reported as a file that another program
  // holds open.
  for (const std::string& line : log.Lines())
    EXPECT_EQ(line.find("in use by another program"), std::string::npos) << line;
}

// Settings.languages holds numbers from the launcher's language table, here 0 for en and 2 for de.
// languageIndex is a position in that list and not a table number, so de is 1.
TEST_F(GameSettingsTest, LanguagesAreTheInstalledLocaleFiles) {
  folder.Write("locale_en.cfg", "LOCALE 1252 en\n");
  folder.Write("locale_de.cfg", "LOCALE 1252 de\n");
  // The extra words tell this file from locale_de.cfg, so an unwanted copy made by the save would
  // show.
  folder.Write("locale.cfg", "LOCALE 1252 de # as the game left it\n");
  LoadGameSettings(TestDisplay());
  EXPECT_EQ(Settings.languages, (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(Settings.languageIndex, 1);

  // Saving the same language leaves locale.cfg alone.
  ASSERT_TRUE(SaveGameSettings());
  EXPECT_EQ(folder.Read("locale.cfg"), "LOCALE 1252 de # as the game left it\n");
  EXPECT_NE(log.Lines().back().find("language de"), std::string::npos);

  Settings.languageIndex = 0;
  ASSERT_TRUE(SaveGameSettings());
  EXPECT_EQ(folder.Read("locale.cfg"), "LOCALE 1252 en\n");
  EXPECT_NE(log.Lines().back().find("language en"), std::string::npos);
  // Starts from a wrong value, so that only reading the new locale.cfg can bring it to 0.
  UiLanguage = 2;
  SyncUiLanguage();
  EXPECT_EQ(UiLanguage.load(), 0);
}

// There is no locale_hu.cfg, so the selection falls back to position 0, which is fr. The locale
// files hold just "x", so being present is enough to be listed.
TEST_F(GameSettingsTest, ACurrentLanguageWithoutItsFileSelectsTheFirstFound) {
  folder.Write("locale_fr.cfg", "x");
  folder.Write("locale_ru.cfg", "x");
  folder.Write("locale.cfg", "LOCALE 1251 hu\n");
  LoadGameSettings(TestDisplay());
  EXPECT_EQ(Settings.languages, (std::vector<int32_t>{1, 14}));
  EXPECT_EQ(Settings.languageIndex, 0);
}

// The code is the third word of locale.cfg and is returned as written, even when the table does
// not know it; with fewer words it is en. Only an exact match selects a launcher language, so DE
// and xx both give 0.
TEST_F(GameSettingsTest, GameLanguageSetsTheLaunchersLanguage) {
  struct Case {
    const char* name;
    std::string locale;  // empty: no locale.cfg
    std::u16string code;
    int32_t ui;
  } cases[] = {
      {"no file", "", u"en", 0},
      {"three words", "LOCALE 1252 de\n", u"de", 2},
      {"two words", "LOCALE 1252\n", u"en", 0},
      {"words across lines", "LOCALE\n1250\npl\n", u"pl", 6},
      {"case matters", "LOCALE 1252 DE\n", u"DE", 0},
      {"unknown code", "LOCALE 1252 xx\n", u"xx", 0},
      {"last of the table", "LOCALE 1251 ru\n", u"ru", 14},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(folder.Path("locale.cfg"));
    if (!c.locale.empty()) folder.Write("locale.cfg", c.locale);
    // No row expects 5, so a sync that left the value alone would fail.
    UiLanguage = 5;
    EXPECT_EQ(ReadGameLanguage(), c.code) << c.name;
    SyncUiLanguage();
    EXPECT_EQ(UiLanguage.load(), c.ui) << c.name;
  }
}

}  // namespace
