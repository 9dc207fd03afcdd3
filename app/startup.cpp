#include "app/startup.h"

#include <mutex>

#include "base/game_links.h"
#include "base/log.h"
#include "base/messages.h"
#include "core/process_values.h"
#include "core/status_board.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/window.h"
#include "settings/game_settings.h"
#include "update/update_run.h"
#include "update/update_worker.h"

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

int RunHeadless(bool repair) {
  const bool ok = UpdateRun(repair);
  std::u16string finalText;
  bool restart = false;
  {
    std::lock_guard<std::mutex> hold(Board.lock);
    finalText = Board.StatusText;
    restart = Board.RestartRequested;
  }
  LogWrite(u"%s", finalText);
  return ok ? 0 : restart ? 2 : 1;
}

}  // namespace

int LauncherMain(const std::u16string& commandLine, int showCommand) {
  SetLauncherPath(plat::ModuleFileName());
  bool logReplaced = false;
  LogStream = OpenOwnLog(GameFolder + u"launcher.log", &logReplaced);
  RemovePreviousLauncher();

  const bool repair = Contains(commandLine, u"--repair");
  LogWrite(u"---- Vorand launcher %s", commandLine);
  if (logReplaced) {
    LogWrite(u"launcher.log was not a file of the launcher's own (a link, a hard link, a FIFO "
             u"or another user's file): it was removed and the log starts afresh");
  }
  SyncUiLanguage();
  {
    std::lock_guard<std::mutex> hold(Board.lock);
    Board.StatusText = LocalText(Text::Starting);
  }

  if (Contains(commandLine, u"--update-only")) return RunHeadless(repair);

  // The first run of the window is always a normal one; repairs start from
  // the settings panel.
  const int code = RunWindowMode(showCommand);
  JoinWorker();
  return code;
}
