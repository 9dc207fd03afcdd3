#include "app/setup_switches.h"

#include <cstdio>

#include "base/log.h"
#include "core/process_values.h"
#include "platform/folder_lock.h"
#include "platform/fs.h"
#include "update/guard/folder_rights.h"
#include "update/guard/game_folder_choice.h"
#include "update/run/uninstall.h"

namespace {

bool Holds(const std::u16string& commandLine, const char16_t* word) {
  return commandLine.find(word) != std::u16string::npos;
}

int SetRights() {
  if (!MayAdoptGameFolder()) return 1;
  FixFolderRightsOnce();
  return 0;
}

// With --everything the log goes as well once nothing else is left, so that
// an uninstaller that knows only the program (the MSI) leaves an empty folder.
int Uninstall(bool everything) {
  UninstallOutcome outcome = RemoveInstalledGame();
  if (everything && outcome.left > 0) outcome = RemoveEverythingLeft();
  if (everything && outcome.left == 0 && LogStream) {
    std::FILE* log = LogStream;
    LogStream = nullptr;
    std::fclose(log);
    plat::DeleteFile(GameFolder + u"launcher.log");
  }
  return outcome.left == 0 ? 0 : 3;
}

}  // namespace

bool AsksSetupSwitch(const std::u16string& commandLine) {
  return Holds(commandLine, u"--set-rights") || Holds(commandLine, u"--uninstall");
}

int RunSetupSwitch(const std::u16string& commandLine) {
  // Never beside a running launcher: its downloads and saves would meet the removal.
  static plat::FolderLock lock;
  if (lock.TryAcquire(GameFolder) == plat::LockResult::HeldByAnother) {
    LogWrite(u"another launcher runs for this game folder: close it first");
    return 1;
  }
  if (Holds(commandLine, u"--set-rights")) return SetRights();
  return Uninstall(Holds(commandLine, u"--everything"));
}
