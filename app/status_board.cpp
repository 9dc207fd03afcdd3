/*
 * Runs an update on a background thread and passes its state to the window through Board, whose
 * fields are read and written here under Board.lock. StartWorker waits for the previous run, marks
 * the board busy and starts the thread; WorkerMain stores the outcome when UpdateRun returns.
 * CheckStatusBoard compares the board with the caller's copies to tell whether a repaint is due.
 */
#include "app/status_board.h"

#include <system_error>
#include <thread>

#include "app/process_values.h"
#include "base/format.h"
#include "base/messages.h"
#include "platform/process.h"
#include "update/update_run.h"

StatusBoard Board;
std::atomic<bool> QuitRequested{false};

namespace {

// The one worker; touched only by the window thread (and the shutdown).
std::thread Worker;

void WorkerMain(bool repair) {
  const bool ok = UpdateRun(repair);
  std::lock_guard<std::mutex> hold(Board.lock);
  Board.RunSucceeded = ok;
  Board.RunBusy = false;
}

}  // namespace

void SetStatus(const std::u16string& text, int32_t progress) {
  std::lock_guard<std::mutex> hold(Board.lock);
  Board.StatusText = text;
  // A negative progress changes the text alone.
  if (progress >= 0) Board.Progress = progress;
}

void StartWorker(bool repair) {
  // Assigning to a std::thread that is still joinable ends the process, so the earlier run is
  // joined first.
  JoinWorker();
  {
    std::lock_guard<std::mutex> hold(Board.lock);
    Board.RunSucceeded = false;
    // Set before the thread starts; set afterwards, it could overwrite the false of a run that had
    // already ended.
    Board.RunBusy = true;
  }
  try {
    Worker = std::thread(WorkerMain, repair);
  } catch (const std::system_error&) {
    // An exhausted system: no run, and the player may try again.
    std::lock_guard<std::mutex> hold(Board.lock);
    Board.StatusText =
        FormatWide(LocalText(Text::UpdateFailed), u"the update thread could not be started");
    Board.RunBusy = false;
  }
}

void JoinWorker() {
  if (Worker.joinable()) Worker.join();
}

bool RestartLauncher() {
  plat::ProcessStart start;
  start.application = LauncherPath;
  start.commandLine = u"\"" + LauncherPath + u"\"";
  start.workingFolder = GameFolder;
  return plat::StartDetached(start);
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
  // Cleared under the same lock, so one request is reported once.
  Board.RestartRequested = false;
  return result;
}
