#include "update/run/update_worker.h"

#include <mutex>

#include "base/format.h"
#include "base/log.h"
#include "base/long_job.h"
#include "base/messages.h"
#include "core/process_values.h"
#include "core/status_board.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "update/run/update_run.h"

namespace {

// The one worker; touched only by the window thread (and the shutdown).
LongJob Worker;

void WorkerMain(bool repair) {
  const bool ok = UpdateRun(repair, true);
  std::lock_guard<std::mutex> hold(Board.lock);
  Board.RunSucceeded = ok;
  Board.RunBusy = false;
}

}  // namespace

void StartWorker(bool repair) {
  Worker.Wait();
  {
    std::lock_guard<std::mutex> hold(Board.lock);
    Board.RunSucceeded = false;
    Board.RunBusy = true;
  }
  if (!Worker.Begin([repair] { WorkerMain(repair); })) {
    // An exhausted system: no run, and the player may try again.
    std::lock_guard<std::mutex> hold(Board.lock);
    Board.StatusText =
        FormatWide(LocalText(Text::UpdateFailed), u"the update thread could not be started");
    Board.RunBusy = false;
  }
}

void JoinWorker() { Worker.Wait(); }

bool RestartLauncher() {
  plat::ProcessStart start;
  start.application = LauncherPath;
  start.commandLine = u"\"" + LauncherPath + u"\"";
  // The launcher finds its folder from its own path, never from its current
  // one; the system folder is short, so the start never fails on a current
  // folder too deep for CreateProcessW.
  start.workingFolder = plat::SystemDirectory();
  if (start.workingFolder.empty()) start.workingFolder = GameFolder;
  if (plat::StartDetached(start)) return true;
  LogWrite(u"the new launcher could not be started (error %lu): it runs at the next start",
           plat::LastError());
  return false;
}
