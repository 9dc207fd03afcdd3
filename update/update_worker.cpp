/*
 * Runs the update on one background thread and reports its end through the status board. A start
 * first waits for the earlier thread to end. The atomic flag lets a caller wait with a time limit,
 * which a plain thread join does not offer.
 */
#include "update/update_worker.h"

#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/format.h"
#include "base/messages.h"
#include "core/process_values.h"
#include "core/status_board.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "update/update_run.h"

namespace {

// The one worker; touched only by the window thread (and the shutdown).
std::thread Worker;
std::atomic<bool> WorkerRunning{false};

void WorkerMain(bool repair) {
  const bool ok = UpdateRun(repair);
  std::lock_guard<std::mutex> hold(Board.lock);
  Board.RunSucceeded = ok;
  Board.RunBusy = false;
  WorkerRunning = false;
}

}  // namespace

void StartWorker(bool repair) {
  // Assigning to a std::thread that is still joinable would terminate the process.
  JoinWorker();
  {
    std::lock_guard<std::mutex> hold(Board.lock);
    Board.RunSucceeded = false;
    Board.RunBusy = true;
  }
  // Set before the thread exists; set later, it could overwrite the false of a run that ended
  // quickly.
  WorkerRunning = true;
  try {
    Worker = std::thread(WorkerMain, repair);
  } catch (const std::system_error&) {
    WorkerRunning = false;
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

bool WorkerEndsWithin(uint32_t milliseconds) {
  // With a limit of 25 the flag is read at 0, 10, 20 and 30, and the last gives up.
  for (uint32_t waited = 0; WorkerRunning.load(); waited += 10) {
    if (waited >= milliseconds) return false;
    plat::SleepMs(10);
  }
  JoinWorker();
  return true;
}

bool RestartLauncher() {
  plat::ProcessStart start;
  start.application = LauncherPath;
  start.commandLine = u"\"" + LauncherPath + u"\"";
  start.workingFolder = GameFolder;
  return plat::StartDetached(start);
}
