#include "app/startup.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/launcher_help.h"
#include "app/setup_switches.h"
#include "base/format.h"
#include "base/game_links.h"
#include "base/log.h"
#include "base/messages.h"
#include "core/process_values.h"
#include "core/status_board.h"
#include "launch/game_start.h"
#include "platform/clock.h"
#include "platform/folder_lock.h"
#include "platform/fs.h"
#include "platform/operator_output.h"
#include "platform/process.h"
#include "platform/window.h"
#include "settings/game_settings.h"
#include "settings/settings_save.h"
#include "update/run/launcher_config.h"
#include "update/run/run_limit.h"
#include "update/run/update_run.h"
#include "update/run/self_update.h"
#include "update/run/update_worker.h"
#include "update/run/version_report.h"

namespace {

// A self-update leaves the previous launcher beside the new one. It may still
// be held by the ending process for a moment, so the delete is retried for
// about three seconds; a file that stays is removed by a later start.
void RemovePreviousLauncher() {
  if (LauncherPath.empty()) return;  // no own path, so no own ".old" either
  const std::u16string oldPath = LauncherPath + u".old";
  for (int attempt = 0; attempt < 30; ++attempt) {
    plat::FileAttributes attributes;
    if (!plat::QueryAttributes(oldPath, &attributes)) return;
    if (!plat::DeleteFile(oldPath)) plat::SleepMs(100);
  }
}

// launcher.log is appended to only while it is a file of the launcher's own:
// a link, a hard link, a FIFO or another user's file at its name is removed
// (never followed or written through) and the log starts afresh in a new
// file; *replaced says so.
std::FILE* OpenOwnLog(const std::u16string& path, bool* replaced) {
  *replaced = false;
  std::FILE* log = plat::OpenStream(path, "ab");
  plat::OpenFileFacts facts;
  if (log && plat::StreamFacts(log, &facts) && IsOwnPlainFile(facts)) return log;
  if (log) std::fclose(log);
  plat::FileAttributes attributes;
  if (!plat::QueryAttributes(path, &attributes) || attributes.directory ||
      !plat::DeleteFile(path)) {
    return nullptr;  // no right to write it: no log, as ever
  }
  *replaced = true;
  return plat::OpenStream(path, "abx");
}

bool Contains(const std::u16string& text, const char16_t* part) {
  return text.find(part) != std::u16string::npos;
}

// Only a headless run has a bound: nobody watches it, and it holds the folder
// lock against the next scheduled run. A window run is watched by its player,
// who closes it, and waits out a maintenance so that the game can start at once.
int RunHeadless(bool repair) {
  const int64_t limit = ReadRunLimitSeconds();
  const LimitedRunEnd end = RunWithinLimit(limit, [repair] { return UpdateRun(repair); });
  bool restart = false;
  {
    std::lock_guard<std::mutex> hold(Board.lock);
    restart = Board.RestartRequested;
  }
  // A run the bound stopped ends wherever it was; a new launcher in place wins.
  if (end.limitReached && !end.ok && !restart)
    SetStatus(FormatWide(LocalText(Text::UpdateFailed), RunLimitReason(limit)), -1);
  std::u16string finalText;
  {
    std::lock_guard<std::mutex> hold(Board.lock);
    finalText = Board.StatusText;
  }
  LogWrite(u"%s", finalText);
  return end.ok ? 0 : restart ? 2 : 1;
}

// The window is gone: the update run and the START GAME requests end by
// themselves, or BeginLauncherEnd's watch ends the process; a settings save
// under way is finished (the watch waits for it).
void EndWindowModeWork() {
  JoinWorker();
  WaitForGameStart();
  WaitForSettingsSave();
}

std::atomic<bool> EndBegun{false};
std::atomic<bool> EndedByItself{false};  // the work stopped in time: the watch stands down

// A thread of its own, so that the end comes even while the window thread
// waits (in the system's window destruction, for instance). Every file stays
// usable: download parts are appended to and checked by digest, the cache and
// the created floor are replaced by a move, and the launcher's own swap holds
// EndGuard, which the end waits for (the swap ends within kSwapBoundMs). A
// settings save is waited for too (within kSettingsSaveBoundMs): it takes the
// read-only mark off a config file for its move and puts it back after.
void WatchTheEnd() {
  constexpr uint32_t kGraceMs = 500;
  plat::SleepMs(kGraceMs);
  if (EndedByItself.load()) return;
  if (SettingsSaveRunning()) {
    LogWrite(u"window closed: the settings are being saved, the end waits for it (at most %d "
             u"ms)",
             static_cast<int>(kSettingsSaveBoundMs));
    while (SettingsSaveRunning()) plat::SleepMs(20);
    plat::SleepMs(kGraceMs);  // the window thread's end joins the save and the rest
    if (EndedByItself.load()) return;
  }
  LogWrite(u"window closed: work still running after %d ms, the launcher ends now",
           static_cast<int>(kGraceMs));
  if (!EndGuard.try_lock_for(std::chrono::milliseconds(200))) {
    LogWrite(u"window closed: the launcher is swapping in its new version, the end waits for "
             u"it (at most %d ms)",
             static_cast<int>(kSwapBoundMs));
    EndGuard.lock();
  }
  plat::EndProcessNow(0);
}

// One launcher per game folder. A second headless run waits for the first
// to end, so that their downloads never meet. A second window brings the
// first one to the front and ends; when the folder's launcher shows no window
// (a headless run, or a launcher that has just restarted itself and is
// ending), it waits a few seconds for the lock before it gives up. False when
// this launcher must end.
// Whether this launcher goes on after a take of the lock; one that runs
// without it says why.
bool GoesOn(plat::LockResult result) {
  if (result == plat::LockResult::NameTaken) {
    LogWrite(u"launcher.lock is taken by something that is not the launcher's own and could "
             u"not be removed: this launcher runs without the folder's lock");
  }
  return result != plat::LockResult::HeldByAnother;
}

bool TakeFolderLock(plat::FolderLock& lock, bool headless) {
  const plat::LockResult first = lock.TryAcquire(GameFolder);
  if (first != plat::LockResult::HeldByAnother) return GoesOn(first);
  if (headless) {
    LogWrite(u"another launcher runs for this game folder: waiting until it ends");
    return GoesOn(lock.Acquire(GameFolder, UINT32_MAX));
  }
  if (BringLauncherWindowToFront(GameFolder)) {
    LogWrite(u"another launcher runs for this game folder: its window is brought to the front");
    return false;
  }
  if (GoesOn(lock.Acquire(GameFolder, 5000))) return true;
  if (BringLauncherWindowToFront(GameFolder)) {
    LogWrite(u"another launcher runs for this game folder: its window is brought to the front");
  } else {
    LogWrite(u"another launcher runs for this game folder without a window: this one ends");
  }
  return false;
}

}  // namespace

int LauncherMain(const std::u16string& commandLine, int showCommand) {
  SetLauncherPath(plat::ModuleFileName());
  // Only a look: no log line, no rights change, no file of the folder touched.
  if (Contains(commandLine, u"--help")) {
    plat::ShowOperatorText(LauncherHelp());
    return 0;
  }
  if (Contains(commandLine, u"--version")) {
    plat::ShowOperatorText(VersionReport());
    return 0;
  }
  bool logReplaced = false;
  LogStream = OpenOwnLog(GameFolder + u"launcher.log", &logReplaced);

  const bool repair = Contains(commandLine, u"--repair");
  LogWrite(u"---- Vorand launcher %s", commandLine);
  if (logReplaced) {
    LogWrite(u"launcher.log was not a file of the launcher's own (a link, a hard link, a FIFO "
             u"or another user's file): it was removed and the log starts afresh");
  }
  if (AsksSetupSwitch(commandLine)) return RunSetupSwitch(commandLine);
  const bool headless = Contains(commandLine, u"--update-only");
  static plat::FolderLock folderLock;  // held until the process ends
  if (!TakeFolderLock(folderLock, headless)) return 0;
  // Only the holder of the lock: another launcher of the folder may be
  // between the moves of its swap.
  PutLauncherBack();
  RemovePreviousLauncher();
  SyncUiLanguage();
  {
    std::lock_guard<std::mutex> hold(Board.lock);
    Board.StatusText = LocalText(Text::Starting);
  }

  if (headless) return RunHeadless(repair);

  // The first run of the window is always a normal one; repairs start from
  // the settings panel.
  const int code = RunWindowMode(showCommand);
  EndWindowModeWork();
  EndedByItself = true;
  return code;
}

void BeginLauncherEnd() {
  QuitRequested.exchange(true);
  if (EndBegun.exchange(true)) return;
  try {
    std::thread(WatchTheEnd).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the end waits for the work to stop by itself.
  }
}
