#include "update/run/self_install.h"

#include <vector>

#include "base/log.h"
#include "base/text.h"
#include "core/process_values.h"
#include "platform/folder_removal.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "update/guard/game_folder_choice.h"

namespace {

std::u16string WithoutTrailingSeparator(std::u16string folder) {
  while (folder.size() > 3 && (folder.back() == u'\\' || folder.back() == u'/')) folder.pop_back();
  return folder;
}

std::u16string LastName(const std::u16string& folder) {
  const size_t cut = folder.find_last_of(u"\\/");
  return cut == std::u16string::npos ? folder : folder.substr(cut + 1);
}

std::u16string ProgramName() { return LastName(LauncherPath); }

// Every folder from the first missing one down to folder, made in order; the
// ones made, deepest last. False when one cannot be made.
bool MakeFolders(const std::u16string& folder, std::vector<std::u16string>* made) {
  std::vector<std::u16string> missing;
  for (std::u16string at = folder; !at.empty() && !plat::Exists(at);) {
    missing.push_back(at);
    const size_t cut = at.find_last_of(u"\\/");
    if (cut == std::u16string::npos || cut < 3) break;
    at = at.substr(0, cut);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (!plat::CreateFolder(*it)) return false;
    made->push_back(*it);
  }
  return true;
}

void RemoveMadeFolders(const std::vector<std::u16string>& made) {
  for (auto it = made.rbegin(); it != made.rend(); ++it) plat::RemoveEmptyFolder(*it);
}

bool CopyAndStart(const std::u16string& folder, std::u16string* reason) {
  const std::u16string program = folder + u"\\" + ProgramName();
  if (!plat::CopyFileReplace(LauncherPath, program)) {
    *reason = u"the launcher could not be copied (error " + Utf8ToWide(std::to_string(
                  plat::LastError())) + u")";
    return false;
  }
  const std::u16string config = GameFolder + u"launcher.cfg";
  const std::u16string configCopy = folder + u"\\launcher.cfg";
  plat::FileAttributes attributes;
  if (plat::QueryAttributes(config, &attributes) && !attributes.directory && !attributes.link &&
      !plat::Exists(configCopy) && !plat::CopyFileReplace(config, configCopy)) {
    LogWrite(u"launcher.cfg could not be copied beside the installed launcher");
  }
  plat::ProcessStart start;
  start.application = program;
  start.commandLine = u"\"" + program + u"\"";
  start.workingFolder = plat::SystemDirectory();
  if (start.workingFolder.empty()) start.workingFolder = folder;
  if (!plat::StartDetached(start)) {
    *reason = u"the installed launcher could not be started (error " +
              Utf8ToWide(std::to_string(plat::LastError())) + u")";
    return false;
  }
  return true;
}

}  // namespace

std::u16string InstallFolderFor(const std::u16string& chosen) {
  const std::u16string folder = WithoutTrailingSeparator(chosen);
  if (LowerCaseWide(LastName(folder)) == u"vorand") return folder;
  return folder + (folder.back() == u'\\' ? u"Vorand" : u"\\Vorand");
}

bool InstallLauncherInto(const std::u16string& target, std::u16string* reason) {
  const std::u16string folder = WithoutTrailingSeparator(target);
  std::vector<std::u16string> made;
  bool ok = !folder.empty() && MakeFolders(folder, &made);
  if (!ok) {
    *reason = u"the folder could not be made";
  } else {
    const FolderChoice choice = ChooseFolderAt(folder + u"\\");
    ok = choice.adopt;
    if (!ok) *reason = u"the launcher would not take it over either: " + choice.reason;
  }
  if (ok) ok = CopyAndStart(folder, reason);
  if (!ok) {
    RemoveMadeFolders(made);
    LogWrite(u"can't install the launcher into %s: %s", folder, *reason);
    return false;
  }
  LogWrite(u"installed the launcher into %s and started it there", folder);
  return true;
}
