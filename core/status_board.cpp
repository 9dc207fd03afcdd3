/*
 * Holds state shared between threads: SetStatus writes the board under its lock, and
 * CheckStatusBoard compares it with the caller's copies under the same lock to decide on a
 * repaint.
 */
#include "core/status_board.h"

StatusBoard Board;
std::atomic<bool> QuitRequested{false};
std::atomic<bool> PauseRequested{false};
std::atomic<int64_t> ChosenMaxRateKiB{-1};
std::timed_mutex EndGuard;

void SetStatus(const std::u16string& text, int32_t progress) {
  std::lock_guard<std::mutex> hold(Board.lock);
  Board.StatusText = text;
  // A negative progress changes the text alone.
  if (progress >= 0) Board.Progress = progress;
}

StatusTimerResult CheckStatusBoard(StatusTimerCopies& copies) {
  StatusTimerResult result;
  std::lock_guard<std::mutex> hold(Board.lock);
  const int flags = (Board.RunBusy ? 2 : 0) + (Board.RunSucceeded ? 1 : 0);
  if (Board.StatusText != copies.text || Board.Progress != copies.progress ||
      flags != copies.flags) {
    copies.text = Board.StatusText;
    copies.progress = Board.Progress;
    copies.flags = flags;
    result.repaint = true;
  }
  result.restart = Board.RestartRequested;
  // Cleared under the same lock as the read, so a request is reported once.
  Board.RestartRequested = false;
  return result;
}
