// The settings panel's save on a job of its own (base/long_job), so that a
// config file another program holds for a moment is waited out without the
// window's thread waiting: the window begins the save, looks from its timer
// whether it has ended, and the end of the process waits for a save under way.
#pragma once

#include <cstdint>

#include "base/held_file_retry.h"

enum class SettingsSaveOutcome {
  Running,   // the files are being written (only from TakeSettingsSave)
  Saved,     // SaveGameSettings wrote kovarn.cfg
  NotSaved,  // it could not; the old file stays as it was
};

// How long a save may still wait after the window has closed: each of its
// three files waits out a held file for at most a budget.
inline constexpr uint32_t kSettingsSaveBoundMs = 3 * kHeldRetryBudgetMs;

// Writes a copy of Settings as they are now (later edits do not reach this
// save) on a thread of its own. Window thread only. False when a save still
// runs or was not taken yet, or when no thread could be made (then one line
// says so and nothing is written).
bool BeginSettingsSave();
// Running while the files are written; then the outcome, once (the thread
// is joined), and NotSaved when none was begun. Window thread only.
SettingsSaveOutcome TakeSettingsSave();
// From any thread: whether a begun save is still writing.
bool SettingsSaveRunning();
// At the end of the process, on the thread that began the saves: returns once
// no save runs any more (within kSettingsSaveBoundMs), at once when none was
// begun.
void WaitForSettingsSave();
