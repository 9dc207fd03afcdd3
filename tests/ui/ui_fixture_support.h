// Shared setup of the window tests: the process-wide records the window reads
// (status board, game settings, language) put back to known values.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "base/messages.h"
#include "core/status_board.h"
#include "settings/game_settings.h"
#include "ui/window_input.h"

// Sets the board's run flags and line as an update run would leave them.
inline void SetBoard(bool busy, bool succeeded, int32_t progress = 0,
                     const std::u16string& text = u"Checking", const std::u16string& build = u"") {
  std::lock_guard<std::mutex> guard(Board.lock);
  Board.RunBusy = busy;
  Board.RunSucceeded = succeeded;
  Board.Progress = progress;
  Board.StatusText = text;
  Board.BuildLabel = build;
}

inline void SetPausable(bool pausable) {
  std::lock_guard<std::mutex> guard(Board.lock);
  Board.Pausable = pausable;
}

inline std::u16string BoardText() {
  std::lock_guard<std::mutex> guard(Board.lock);
  return Board.StatusText;
}

inline GameSettings SampleSettings() {
  GameSettings s;
  s.resolutions = {{800, 600}, {1024, 768}, {1280, 720}, {1600, 900}, {1920, 1080}};
  s.resolutionIndex = 1;
  s.windowed = true;
  s.softwareCursor = false;
  s.shadowLevel = 3;
  s.viewDistance = 2;
  s.musicVolume = 37;
  s.effectsVolume = 0;
  s.largeFont = 0;
  s.languages = {0, 1, 2};
  s.languageIndex = 0;
  return s;
}

// Services that only count what the actions asked for.
struct FakeServices {
  int website = 0, startGame = 0, load = 0, save = 0, sync = 0;
  int workerStarts = 0;
  bool lastRepair = false;
  bool gameStarts = true;  // what the finished START GAME requests answer
  bool gameStartRunning = false;  // the requests still wait on the website
  bool saveBegins = true;  // what beginSettingsSave answers
  bool saveRunning = false;  // the save still writes
  bool saveWorks = true;   // what the ended save answers
  int32_t languageAfterSync = 0;
  ActionServices services{
      [this] { ++website; },
      [this] { ++startGame; return true; },
      [this] {
        if (gameStartRunning) return GameStartOutcome::Running;
        return gameStarts ? GameStartOutcome::Started : GameStartOutcome::NotStarted;
      },
      [this](bool repair) { ++workerStarts; lastRepair = repair; },
      [this] { ++load; },
      [this] { ++save; return saveBegins; },
      [this] {
        if (saveRunning) return SettingsSaveOutcome::Running;
        return saveWorks ? SettingsSaveOutcome::Saved : SettingsSaveOutcome::NotSaved;
      },
      [this] { ++sync; UiLanguage = languageAfterSync; },
  };
};

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UiLanguage = 0;
    Settings = SampleSettings();
    SetBoard(false, true, 1000, u"Ready");
    SetPausable(false);
    PauseRequested = false;
  }
  void TearDown() override {
    UiLanguage = 0;
    PauseRequested = false;
  }
};
