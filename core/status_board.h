// The one record shared between the window thread and the update run, and the
// process-wide stop flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

struct StatusBoard {
  std::mutex lock;  // guards every field below; held only to copy or store
  std::u16string StatusText = u"Starting...";
  std::u16string BuildLabel;
  std::u16string SiteAddress;
  bool MaintenanceActive = false;
  int64_t MaintenanceEnd = 0;
  int64_t BuildNumber = 0;
  int32_t Progress = 0;  // per mille
  bool RunSucceeded = false;
  bool RunBusy = true;
  bool RestartRequested = false;
  bool Pausable = false;  // the run checks or downloads the files: a pause may stop it
  bool FolderRefused = false;  // the launcher's folder is none it takes over
};

extern StatusBoard Board;

// Set once when the window is destroyed, or when the bound of a headless run
// is over (RunWithinLimit); never cleared.
extern std::atomic<bool> QuitRequested;

// Set by the player's pause: the update run ends the way it does on a quit,
// keeping every part, and a new run resumes from them. The window clears it
// once the stopped run has ended.
extern std::atomic<bool> PauseRequested;

// Whether the update run is to end now, keeping what it has: on a quit or a pause.
inline bool RunStopRequested() { return QuitRequested.load() || PauseRequested.load(); }

// The download limit the player saved in the settings panel, in KiB/s (0:
// none), or -1 while launcher.cfg's maxrate= stands. Set by the window thread,
// read at every piece by each connection of a running update.
extern std::atomic<int64_t> ChosenMaxRateKiB;

// Held around the few steps that a sudden end of the process must not cut in
// two (the swap of the launcher's own file). The end after a close takes it
// first, so that it never falls between the two moves.
extern std::timed_mutex EndGuard;

// Sets the status line; a progress of 0 or more also moves the bar, a negative
// one (-1) leaves it where it is.
void SetStatus(const std::u16string& text, int32_t progress);

// What the window timer remembers of the board between ticks.
struct StatusTimerCopies {
  std::u16string text;
  int32_t progress = 0;
  int flags = 0;  // 2 when RunBusy, plus 1 when RunSucceeded
};

struct StatusTimerResult {
  bool repaint = false;  // text, progress or run flags changed since the last tick
  bool restart = false;  // RestartRequested was set (and is now cleared)
};

// The portable half of the 100 ms window timer: compares the board with the
// copies, updates them, and takes RestartRequested.
StatusTimerResult CheckStatusBoard(StatusTimerCopies& copies);
