#include "settings/settings_save.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/held_file.h"
#include "common/temp_game_folder.h"
#include "core/status_board.h"
#include "platform/clock.h"
#include "settings/game_settings.h"

namespace {

constexpr char kOld[] = "WIDTH 1280\nHEIGHT 720\nWINDOWED 0\n";

class SettingsSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder.Write("kovarn.cfg", kOld);
    Settings = GameSettings{};
    Settings.windowed = true;
  }
  void TearDown() override {
    WaitForSettingsSave();
    TakeSettingsSave();
    QuitRequested = false;  // never cleared in the launcher; tests share the process
  }

  // What the window's timer does: looks at the job until it has ended. Every
  // look must come back at once; *looks counts those that found it running.
  SettingsSaveOutcome TakeWhenEnded(int* looks) {
    *looks = 0;
    const uint64_t deadline = plat::TickCount64() + 30000;
    for (;;) {
      const uint64_t before = plat::TickCount64();
      const SettingsSaveOutcome outcome = TakeSettingsSave();
      EXPECT_LT(plat::TickCount64() - before, 50u) << "a look at the save waited";
      if (outcome != SettingsSaveOutcome::Running || plat::TickCount64() > deadline)
        return outcome;
      ++*looks;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // Whether kovarn.cfg holds the windowed mode (the key in its 24-character field).
  bool SavedWindowed() const {
    return folder.Read("kovarn.cfg").find("WINDOWED                1\n") != std::string::npos;
  }

  TempGameFolder folder;
  LogCapture log;
};

// The save writes the values of the press, whatever the window changes
// afterwards; it is taken once, and no second one begins before that.
TEST_F(SettingsSaveTest, WritesTheValuesOfThePressAndIsTakenOnce) {
  struct Case {
    const char* name;
    bool blocked;  // something in the way of the file the save writes first
    SettingsSaveOutcome outcome;
  } cases[] = {
      {"saved", false, SettingsSaveOutcome::Saved},
      {"not saved", true, SettingsSaveOutcome::NotSaved},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    folder.Write("kovarn.cfg", kOld);
    std::filesystem::remove_all(folder.Path("kovarn.cfg.saving"));
    if (c.blocked) std::filesystem::create_directory(folder.Path("kovarn.cfg.saving"));
    EXPECT_EQ(TakeSettingsSave(), SettingsSaveOutcome::NotSaved) << "none begun";
    Settings.windowed = true;
    ASSERT_TRUE(BeginSettingsSave());
    Settings.windowed = false;  // an edit after the press
    while (SettingsSaveRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(BeginSettingsSave()) << "ended but not taken yet";
    int looks = 0;
    EXPECT_EQ(TakeWhenEnded(&looks), c.outcome);
    EXPECT_EQ(TakeSettingsSave(), SettingsSaveOutcome::NotSaved) << "taken once";
    if (c.blocked) {
      EXPECT_EQ(folder.Read("kovarn.cfg"), kOld);
    } else {
      EXPECT_TRUE(SavedWindowed()) << folder.Read("kovarn.cfg");
    }
  }
}

// A kovarn.cfg held for a moment by another program (a scanner) is waited
// out on the save's own thread: the window's looks come back at once
// meanwhile, and the save succeeds once the file is let go, also when the
// window was closed during the wait (the end waits for the save).
TEST_F(SettingsSaveTest, AConfigFileHeldBrieflyIsWaitedOutOffTheWindowsThread) {
  if (!HeldFile::SystemEnforcesSharing(GameFolder)) {
    GTEST_SKIP() << "this system lets a held file be replaced: nothing to wait for";
  }
  for (const bool closedMeanwhile : {false, true}) {
    SCOPED_TRACE(closedMeanwhile ? "window closed during the wait" : "window open");
    folder.Write("kovarn.cfg", kOld);
    const size_t linesBefore = log.Lines().size();
    const uint64_t began = plat::TickCount64();
    int looks = 0;
    SettingsSaveOutcome outcome;
    {
      HeldFile scanner(GameFolder + u"kovarn.cfg",
                       [&] { return plat::TickCount64() - began >= 700; },
                       std::chrono::milliseconds(0));
      ASSERT_TRUE(scanner.held());
      ASSERT_TRUE(BeginSettingsSave());
      EXPECT_TRUE(SettingsSaveRunning());
      if (closedMeanwhile) QuitRequested = true;
      outcome = TakeWhenEnded(&looks);
    }
    EXPECT_EQ(outcome, SettingsSaveOutcome::Saved);
    EXPECT_GE(plat::TickCount64() - began, 700u);
    EXPECT_GT(looks, 10) << "the window saw the save running while the file was held";
    EXPECT_TRUE(SavedWindowed()) << folder.Read("kovarn.cfg");
    EXPECT_FALSE(folder.Exists("kovarn.cfg.saving"));
    const std::vector<std::string> lines = log.Lines();
    ASSERT_GE(lines.size(), linesBefore + 2);
    EXPECT_EQ(lines[linesBefore].rfind("kovarn.cfg was in use by another program: done after ", 0),
              0u)
        << lines[linesBefore];
    EXPECT_EQ(lines.back().rfind("settings saved: ", 0), 0u) << lines.back();
    QuitRequested = false;
  }
}

}  // namespace
