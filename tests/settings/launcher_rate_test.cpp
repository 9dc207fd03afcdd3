/*
 * Checks the launcher's speed limit from the plain functions outward: stepping a value, finding it
 * in the text of launcher.cfg, editing that text, then saving it to disk. The panel's reader and
 * the update run's reader are held to the same answer, and an edited text must read back as the
 * number put in. The save tests work on launcher.cfg in a temporary folder, and the last one also
 * on the globals Settings and ChosenMaxRateKiB. There the order matters: read the limit, change
 * it, call BeginSettingsSave, then poll TakeSettingsSave until it no longer says Running.
 */
#include "settings/launcher_rate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "common/planted_links.h"
#include "common/temp_game_folder.h"
#include "core/status_board.h"
#include "settings/game_settings.h"
#include "settings/settings_save.h"
#include "update/run/launcher_config.h"

namespace {

// A step up takes the first step above the value and a step down the last one below it, so 3000
// goes to 5120 or 2048. A value above the last step stays when raised: 999999 must not drop to
// 51200 on a step up.
TEST(LauncherRate, StepsGoToTheNextStepInTheirDirectionAndStayAtTheEnds) {
  struct Case {
    int64_t from;
    int direction;
    int64_t to;
  } cases[] = {
      {0, 1, 1024},         {1024, 1, 2048},   {2048, 1, 5120},   {5120, 1, 10240},
      {10240, 1, 20480},    {20480, 1, 51200}, {51200, 1, 51200}, {0, -1, 0},
      {1024, -1, 0},        {51200, -1, 20480},
      // An operator's value between the steps or beyond them can be left both ways.
      {3000, 1, 5120},      {3000, -1, 2048},  {100, 1, 1024},    {100, -1, 0},
      {999999, 1, 999999},  {999999, -1, 51200},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StepRate(c.from, c.direction), c.to) << c.from << " " << c.direction;
  }
}

// The panel reads the file as the update run does: the same value in every case.
TEST(LauncherRate, ReadsTheValueTheUpdateRunUses) {
  // No expected numbers stand here, because the rule under test is that the readers agree.
  const char* files[] = {
      "",
      "maxrate=250\n",
      "maxrate=2048\r\nconnections=4\r\n",
      "maxrate=100\nmaxrate=\n",          // an empty last line does not win
      "maxrate=100\nmaxrate=300  \t\n",   // trailing blanks go
      "maxrate=12k\n",                    // not a plain number: none
      "maxrate=-5\n",
      "maxrate=+100\n",
      "maxrate=99999999999\n",
      " maxrate=100\n",                   // not at the start of the line
      "MAXRATE=100\n",
      "url=x\nmaxrate=5120",              // no line end at the end
  };
  TempGameFolder folder;
  for (const char* file : files) {
    folder.Write("launcher.cfg", file);
    EXPECT_EQ(MaxRateInConfig(file), ReadMaxRateKiB()) << file;
    EXPECT_EQ(ReadLauncherMaxRate(), ReadMaxRateKiB()) << file;
  }
}

// The line to edit is the last one with a value, so an empty maxrate= after it is passed over. A
// malformed value still counts: 12k is replaced, not followed by a second line. Only when no line
// qualifies is one added, in the file's own line ending.
TEST(LauncherRate, TheEditChangesTheWinningLineOnlyAndKeepsEveryOtherByte) {
  struct Case {
    const char* name;
    std::string before;
    int64_t kib;
    std::string after;
  } cases[] = {
      {"no file", "", 1024, "maxrate=1024\n"},
      {"one line", "maxrate=0\n", 5120, "maxrate=5120\n"},
      {"order kept",
       "url=https://w.example\npatch=https://p.example\nmaxrate=250\nconnections=4\n# note\n", 0,
       "url=https://w.example\npatch=https://p.example\nmaxrate=0\nconnections=4\n# note\n"},
      {"the last line with a value wins", "maxrate=1\nexe=a.bin\nmaxrate=2\nmaxrate=\n", 2048,
       "maxrate=1\nexe=a.bin\nmaxrate=2048\nmaxrate=\n"},
      {"CRLF and blanks after the value", "url=x\r\nmaxrate=3000 \t\r\nexe=y\r\n", 10240,
       "url=x\r\nmaxrate=10240\r\nexe=y\r\n"},
      {"a malformed value is replaced", "maxrate=12k\n", 1024, "maxrate=1024\n"},
      {"added after a last line without its end", "url=x\nexe=y", 20480,
       "url=x\nexe=y\nmaxrate=20480\n"},
      {"added with the file's CRLF", "url=x\r\nexe=y\r\n", 51200,
       "url=x\r\nexe=y\r\nmaxrate=51200\r\n"},
      {"lines that only look alike stay", " maxrate=9\nMAXRATE=9\nmaxrate=\n", 1024,
       " maxrate=9\nMAXRATE=9\nmaxrate=\nmaxrate=1024\n"},
      {"the last line without its end", "url=x\nmaxrate=7", 0, "url=x\nmaxrate=0"},
  };
  for (const Case& c : cases) {
    const std::string edited = WithMaxRate(c.before, c.kib);
    EXPECT_EQ(edited, c.after) << c.name;
    // Reading back proves that the edit hit the line that wins; had an earlier one been changed,
    // the old number would still come out.
    EXPECT_EQ(MaxRateInConfig(edited), c.kib) << c.name;
  }
}

class LauncherRateSaveTest : public ::testing::Test {
 protected:
  TempGameFolder folder;
  LogCapture log;
};

TEST_F(LauncherRateSaveTest, WritesThroughATemporaryOrMakesTheFile) {
  // The folder has no launcher.cfg yet, so this save has to make it.
  ASSERT_TRUE(SaveLauncherMaxRate(2048));
  EXPECT_EQ(folder.Read("launcher.cfg"), "maxrate=2048\n");
  const std::string operators = "url=https://w.example\r\nmaxrate=250\r\nconnections=3\r\n";
  folder.Write("launcher.cfg", operators);
  ASSERT_TRUE(SaveLauncherMaxRate(0));
  EXPECT_EQ(folder.Read("launcher.cfg"), "url=https://w.example\r\nmaxrate=0\r\nconnections=3\r\n");
  EXPECT_FALSE(folder.Exists("launcher.cfg.saving"));
  EXPECT_EQ(log.Lines().back(), "speed limit saved: maxrate=0 in launcher.cfg");
  EXPECT_EQ(ReadMaxRateKiB(), 0);
  EXPECT_EQ(ReadConnectionCount(), 3);
}

// A launcher.cfg that is not a plain file of the launcher's own is never
// edited: neither it nor what it points at changes.
TEST_F(LauncherRateSaveTest, LeavesALinkAHardLinkAndAReadOnlyFileAlone) {
  OutsideFolder outside;
  struct Case {
    const char* name;
    const char* reason;
  } cases[] = {
      {"link", "it is a link"},
      {"hard link", "it is no plain file of this account's with one name"},
      {"read-only", "it is marked read-only"},
      {"larger than 1 MiB", "it is larger than 1 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing comes first because a write over the link of an earlier case would go through it
    // into the outside file.
    std::filesystem::remove(folder.Path("launcher.cfg"));
    outside.Write("victim.cfg", "maxrate=100\n");
    const std::string name = c.name;
    if (name == "link") {
      if (!PlantLink(outside.Path("victim.cfg"), folder.Path("launcher.cfg"))) continue;
    } else if (name == "hard link") {
      // Both names now share one file, so a write in place would change the outside copy too.
      std::filesystem::create_hard_link(outside.Path("victim.cfg"), folder.Path("launcher.cfg"));
    } else if (name == "read-only") {
      folder.Write("launcher.cfg", "maxrate=100\n");
      std::filesystem::permissions(folder.Path("launcher.cfg"), std::filesystem::perms::owner_read);
    } else {
      // The line is 12 bytes, so the file is 1048588 bytes, 12 over the limit, and its value can
      // still be read.
      folder.Write("launcher.cfg", "maxrate=100\n" + std::string(1 << 20, '#'));
    }
    // Taken after the link is planted, so only what the save does can make a difference.
    const auto before = outside.Snapshot();
    EXPECT_FALSE(SaveLauncherMaxRate(5120));
    EXPECT_EQ(outside.Snapshot(), before);
    EXPECT_EQ(folder.Read("launcher.cfg").substr(0, 12), "maxrate=100\n");
    // The refusal concerns writing only; the limit in such a file still counts.
    EXPECT_EQ(ReadLauncherMaxRate(), 100);
    EXPECT_FALSE(folder.Exists("launcher.cfg.saving"));
    EXPECT_EQ(log.Lines().back(),
              std::string("the speed limit was not saved: launcher.cfg is left as it is (") +
                  c.reason + ")");
    // The read-only mark is lifted because Windows does not delete a file that has it.
    std::filesystem::permissions(folder.Path("launcher.cfg"), std::filesystem::perms::owner_all);
  }
}

// The panel's save: launcher.cfg is touched only when the player changed the
// limit, and the running update takes a change at once.
TEST_F(LauncherRateSaveTest, ThePanelSaveWritesTheLineOnlyForAChange) {
  // The two blanks after 3000 are a telltale: an edit drops them, so they survive only if the file
  // was not rewritten.
  const std::string operators = "url=https://w.example\nmaxrate=3000  \nexe=game.bin\n";
  struct Case {
    const char* name;
    int64_t chosen;
    std::string after;
    int64_t live;
  } cases[] = {
      {"unchanged", 3000, operators, -1},
      {"changed", 5120, "url=https://w.example\nmaxrate=5120\nexe=game.bin\n", 5120},
      {"turned off", 0, "url=https://w.example\nmaxrate=0\nexe=game.bin\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The global outlives each case. -1 stands apart from 0, which is a real choice: the limit
    // turned off.
    ChosenMaxRateKiB = -1;
    folder.Write("launcher.cfg", operators);
    folder.Write("kovarn.cfg", "WIDTH 1280\n");
    Settings = GameSettings{};
    // Both fields start equal, so the choice set below is the only difference the save can see.
    Settings.maxRateAsRead = Settings.maxRateKiB = ReadLauncherMaxRate();
    ASSERT_EQ(Settings.maxRateKiB, 3000);
    Settings.maxRateKiB = c.chosen;
    ASSERT_TRUE(BeginSettingsSave());
    EXPECT_EQ(ChosenMaxRateKiB.load(), c.live) << "before the files are written";
    SettingsSaveOutcome outcome;
    // The file may be read only after the save has stopped running; before that it can still hold
    // the old text.
    while ((outcome = TakeSettingsSave()) == SettingsSaveOutcome::Running)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(outcome, SettingsSaveOutcome::Saved);
    EXPECT_EQ(folder.Read("launcher.cfg"), c.after);
  }
  ChosenMaxRateKiB = -1;
}

}  // namespace
