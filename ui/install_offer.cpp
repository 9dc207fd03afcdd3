/*
 * Chooses a target folder, default or picked, hands it to the installer and reports a failure on
 * the status line.
 */
#include "ui/install_offer.h"

#include <string>

#include "base/messages.h"
#include "core/status_board.h"
#include "platform/folder_picker.h"
#include "update/run/self_install.h"

bool InstallElsewhere(bool choose) {
  std::u16string folder = plat::DefaultInstallFolder();
  if (choose) {
    // The picker is given the default folder's parent, since InstallFolderFor turns the pick into
    // the final folder.
    const size_t cut = folder.rfind(u'\\');
    const std::u16string picked =
        plat::PickFolder(LocalText(Text::ChooseFolder),
                   cut == std::u16string::npos ? std::u16string() : folder.substr(0, cut));
    if (picked.empty()) return false;
    folder = InstallFolderFor(picked);
  }
  std::u16string reason;
  if (InstallLauncherInto(folder, &reason)) return true;
  SetStatus(LocalText(Text::InstallFailed), 0);
  return false;
}
