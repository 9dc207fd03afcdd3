#include "app/startup.h"

#include <mutex>

#include "base/log.h"
#include "base/messages.h"
#include "core/process_values.h"
#include "core/status_board.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/operator_output.h"
#include "platform/process.h"
#include "platform/window.h"
#include "settings/game_settings.h"
#include "update/update_run.h"
#include "update/version_report.h"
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
  // Only a look: no log line, no rights change, no file of the folder touched.
  if (Contains(commandLine, u"--version")) {
    plat::ShowOperatorText(VersionReport());
    return 0;
  }
  LogStream = plat::OpenStream(GameFolder + u"launcher.log", "ab");
  RemovePreviousLauncher();

  const bool repair = Contains(commandLine, u"--repair");
  LogWrite(u"---- Vorand launcher %s", commandLine);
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
