/*
 * Checks how a path relative to the game folder is recognised as one of the launcher's own.
 * OwnNameOf takes the lowered path and the program's file name, and gives the matching table entry
 * or null. The cases try three ways of matching: a fixed name directly in the folder, an ending at
 * any depth, and the program's name with or without an ending. The other tests cover the looser
 * search for a part's ending, the kinds kept private, and the spelling of the table.
 */
#include "base/own_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/text.h"

namespace {

// The failure messages are narrow text, so the UTF-16 names are turned into UTF-8 for them.
std::string Shown(std::u16string_view text) { return WideToUtf8(std::u16string(text)); }

TEST(OwnNames, EachPathIsNamedByItsEntryOrByNone) {
  constexpr std::u16string_view program = u"vorandlauncher.exe";
  struct Case {
    std::u16string_view key;
    std::u16string_view program;
    // Left empty when the path must match no entry.
    std::optional<OwnKind> kind;
  } cases[] = {
      {u"launcher.cfg", program, OwnKind::Config},
      {u"launcher.log", program, OwnKind::Log},
      {u"launcher.cache", program, OwnKind::State},
      {u"launcher.cache.tmp", program, OwnKind::StateTemporary},
      {u"launcher.created.tmp", program, OwnKind::StateTemporary},
      {u"launcher.keys", program, OwnKind::State},
      {u"launcher.keys.tmp", program, OwnKind::StateTemporary},
      {u"vorand-rights.ok", program, OwnKind::State},
      {u"launcher.lock", program, OwnKind::FolderLock},
      {u"kovarn.cfg.saving", program, OwnKind::SettingsTemporary},
      {u"publishing.lock", program, OwnKind::PublishingLock},
      {u"_removed_by_launcher", program, OwnKind::AsideFolder},
      {u"launcher.installed", program, OwnKind::State},
      {u"vorand-setup", program, OwnKind::SetupFolder},
      // The fixed names lie directly in the game folder only.
      {u"data\\launcher.cache.tmp", program, std::nullopt},
      {u"data\\kovarn.cfg.saving", program, std::nullopt},
      {u"data\\launcher.lock", program, std::nullopt},
      {u"data\\_removed_by_launcher", program, std::nullopt},
      {u"data\\vorand-setup", program, std::nullopt},
      {u"other.cfg.saving", program, std::nullopt},
      {u"launcher.cache.bak", program, std::nullopt},
      // Parts and their records anywhere, with a name before the ending.
      {u"vorand.bin.launcher-part", program, OwnKind::Part},
      {u"data\\map.bin.launcher-part", program, OwnKind::Part},
      {u"data\\map.bin.zchunks.launcher-part", program, OwnKind::Part},
      {u"data\\map.bin.launcher-part.sha256", program, OwnKind::PartRecord},
      {u"data\\map.bin.launcher-part.ranges", program, OwnKind::PartRecord},
      {u".launcher-part", program, std::nullopt},
      {u"data\\map.bin.sha256", program, std::nullopt},
      {u"data\\map.bin.launcher-part.bak", program, std::nullopt},
      // The program and its copies beside it, when its name is known.
      {u"vorandlauncher.exe", program, OwnKind::Program},
      {u"vorandlauncher.exe.new", program, OwnKind::ProgramNew},
      {u"vorandlauncher.exe.old", program, OwnKind::ProgramOld},
      {u"vorandlauncher.exe.bak", program, std::nullopt},
      {u"data\\vorandlauncher.exe.new", program, std::nullopt},
      {u"vorandlauncher.exe.new", u"", std::nullopt},
      {u"vorandlauncher.exe", u"", std::nullopt},
      {u"launcher.cfg.new", program, std::nullopt},
  };
  for (const Case& c : cases) {
    // With an empty program name the entries built on it must match nothing:
    // "vorandlauncher.exe.new" then gives null and is not taken for the program's copy by its
    // ".new" alone.
    const OwnName* own = OwnNameOf(c.key, c.program);
    // The kind is read only from a found entry; a null becomes an empty optional, so that both
    // answers compare with the expected one.
    EXPECT_EQ(own ? std::optional(own->kind) : std::nullopt, c.kind)
        << Shown(c.key) << " with the program " << Shown(c.program);
  }
}

TEST(OwnNames, APartsEndingAnywhereInTheName) {
  // This test is wider than OwnNameOf: more text may follow the ending, and no name need stand
  // before it. "map.bin.launcher-part.bak" and ".launcher-part" hold the ending, though OwnNameOf
  // finds no entry for such names.
  struct Case {
    std::u16string_view name;
    bool holds;
  } cases[] = {
      {u"map.bin.launcher-part", true},
      {u"map.bin.launcher-part.sha256", true},
      {u"map.bin.launcher-part.bak", true},
      {u".launcher-part", true},
      {u"map.bin", false},
      {u"map.bin.launcher_part", false},
  };
  for (const Case& c : cases) EXPECT_EQ(HoldsPartEnding(c.name), c.holds) << Shown(c.name);
}

// The launcher's state, lock and temporaries are the administrators' alone;
// what the player, the game or the operator reads is not.
TEST(OwnNames, OnlyTheLaunchersOwnStateIsKeptPrivate) {
  // The two kinds of temporaries part ways here: those of the launcher's state are private, the
  // one for kovarn.cfg is not. A new kind needs its own row, since nothing here makes the list
  // complete.
  const struct {
    OwnKind kind;
    bool kept;
  } cases[] = {
      {OwnKind::State, true},         {OwnKind::FolderLock, true},
      {OwnKind::StateTemporary, true}, {OwnKind::Part, true},
      {OwnKind::PartRecord, true},    {OwnKind::Log, false},
      {OwnKind::Config, false},       {OwnKind::Program, false},
      {OwnKind::ProgramNew, false},   {OwnKind::SettingsTemporary, false},
  };
  for (const auto& c : cases) EXPECT_EQ(KeptPrivate(c.kind), c.kept) << static_cast<int>(c.kind);
}

// The table is compared with lowered names: an entry with a capital letter
// would never match.
TEST(OwnNames, EveryTextIsLowerCase) {
  // Walks the real table, so a new entry is covered without a change here.
  for (const OwnName& own : OwnNames()) {
    EXPECT_EQ(LowerCaseWide(std::u16string(own.text)), own.text) << Shown(own.text);
  }
}

}  // namespace
