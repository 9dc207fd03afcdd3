/*
 * Deletes the game from its folder in two passes. RemoveInstalledGame goes by the record of
 * installed files and then by the launcher's own file names, while RemoveEverythingLeft walks the
 * whole tree without any list. Both spare what StaysForUninstaller names and end with CountLeft,
 * so their left counts follow one rule. An item that cannot be deleted stops neither pass: it is
 * just not added to the removed count.
 */
#include "update/run/uninstall.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/own_names.h"
#include "base/text.h"
#include "core/process_values.h"
#include "platform/folder_removal.h"
#include "platform/fs.h"
#include "update/list/game_paths.h"
#include "update/list/manifest.h"
#include "update/run/installed_files.h"

namespace {

// Folders below the game folder are walked to this depth at most.
constexpr int kDeepestFolder = 128;

// The items that stay for the uninstaller: the running program, its log, its
// lock and the setup program's folder, which holds the uninstaller.
bool StaysForUninstaller(const std::u16string& topName) {
  const OwnName* own = OwnNameOf(RelativeKey(topName), LauncherKey());
  if (!own) return false;
  return own->kind == OwnKind::Program || own->kind == OwnKind::Log ||
         own->kind == OwnKind::FolderLock || own->kind == OwnKind::SetupFolder;
}

// False for a missing path too, so callers can try names that may not exist and count only real
// deletions.
bool RemovePlainFile(const std::u16string& path) {
  plat::FileAttributes attributes;
  if (!plat::QueryAttributes(path, &attributes)) return false;
  if (attributes.directory || attributes.link || attributes.special) return false;
  // Windows refuses to delete a file that is marked read-only.
  if (attributes.readOnly) plat::SetNormalAttributes(path);
  return plat::DeleteFile(path);
}

// The folders from the file's own up to (not including) the game folder.
void AddFoldersOnTheWay(const std::u16string& fullPath, std::set<std::u16string>* folders) {
  // GameFolder ends with a backslash. With "C:\G\" (size 5) and "C:\G\a\b\f.txt" the cuts are 8
  // and 6, giving "C:\G\a\b" and "C:\G\a"; the next, 4, ends the loop.
  for (size_t cut = fullPath.rfind(u'\\'); cut != std::u16string::npos && cut > GameFolder.size();
       cut = fullPath.rfind(u'\\', cut - 1)) {
    folders->insert(fullPath.substr(0, cut));
  }
}

int RemoveEmptyFolders(const std::set<std::u16string>& folders) {
  std::vector<std::u16string> deepestFirst(folders.begin(), folders.end());
  // A folder's path is longer than its parent's, so children go first and a parent holding only
  // empty folders is itself empty when its turn comes.
  std::sort(deepestFirst.begin(), deepestFirst.end(),
            [](const std::u16string& a, const std::u16string& b) { return a.size() > b.size(); });
  int removed = 0;
  for (const std::u16string& folder : deepestFirst) {
    if (plat::RemoveEmptyFolder(folder)) ++removed;
  }
  return removed;
}

int RemoveListedFiles(const InstalledFiles& installed) {
  int removed = 0;
  std::set<std::u16string> folders;
  const std::u16string program = LauncherKey();
  for (const InstalledFile& file : installed.files) {
    // The running program is skipped even when the record lists it.
    if (file.seed || !IsAcceptableListedPath(file.path) || PathKey(file.path) == program) continue;
    const std::u16string full = GameFilePath(file.path);
    // Deleting through a link would reach files outside the game folder, so neither the file nor
    // its folders are touched.
    if (!LinkOnTheWay(full).empty()) continue;
    const std::u16string part = PartPath(full);
    for (const std::u16string& path : {full, part, part + u".sha256"}) {
      if (RemovePlainFile(path)) ++removed;
    }
    // Noted even if nothing was deleted, so folders whose files had already gone are tried as
    // well.
    AddFoldersOnTheWay(full, &folders);
  }
  return removed + RemoveEmptyFolders(folders);
}

// The launcher's own files directly in the game folder (its state, its
// temporaries, its earlier and next program), all but the four that stay.
int RemoveOwnFiles() {
  std::vector<plat::DirEntry> listing;
  if (!plat::ListFolder(GameFolder, &listing)) return 0;
  int removed = 0;
  for (const plat::DirEntry& item : listing) {
    if (item.directory || item.name == u"." || item.name == u"..") continue;
    const OwnName* own = OwnNameOf(RelativeKey(item.name), LauncherKey());
    // The config file is kept in this pass and so counts in left; RemoveEverythingLeft takes it.
    if (!own || StaysForUninstaller(item.name) || own->kind == OwnKind::Config) continue;
    // RemovePlainFile refuses links, so they need their own call.
    if (item.link ? plat::RemoveLink(GameFolder + item.name)
                  : RemovePlainFile(GameFolder + item.name)) {
      ++removed;
    }
  }
  return removed;
}

int CountLeft() {
  std::vector<plat::DirEntry> listing;
  if (!plat::ListFolder(GameFolder, &listing)) return 0;
  int left = 0;
  for (const plat::DirEntry& item : listing) {
    if (item.name == u"." || item.name == u".." || StaysForUninstaller(item.name)) continue;
    // Only direct children count: a folder with fifty files inside adds 1.
    ++left;
  }
  return left;
}

// Removes everything below folder (ending "\"), links as links; the folder
// itself stays. The count of items removed.
int RemoveTree(const std::u16string& folder, int depth, bool top) {
  std::vector<plat::DirEntry> listing;
  // Folders at depth 128 are still emptied; deeper ones are not listed, so if they hold anything
  // they and their parents stay.
  if (depth > kDeepestFolder || !plat::ListFolder(folder, &listing)) return 0;
  int removed = 0;
  for (const plat::DirEntry& item : listing) {
    if (item.name == u"." || item.name == u"..") continue;
    // Below the top level these names have no protection.
    if (top && StaysForUninstaller(item.name)) continue;
    const std::u16string path = folder + item.name;
    bool gone = false;
    // Tested before directory, because a link to a folder may report both and must not be
    // descended into.
    if (item.link) {
      gone = plat::RemoveLink(path);
    } else if (item.directory) {
      removed += RemoveTree(path + u"\\", depth + 1, false);
      gone = plat::RemoveEmptyFolder(path);
    } else {
      gone = RemovePlainFile(path);
    }
    if (gone) ++removed;
  }
  return removed;
}

}  // namespace

UninstallOutcome RemoveInstalledGame() {
  UninstallOutcome outcome;
  InstalledFiles installed;
  if (ReadInstalledFiles(&installed)) {
    // The record is already in memory here, so RemoveOwnFiles may delete the launcher's state
    // afterwards.
    outcome.removed += RemoveListedFiles(installed);
  } else {
    LogWrite(u"uninstall: %s is missing or unreadable: only the launcher's own files are known",
             kInstalledFilesName);
  }
  outcome.removed += RemoveOwnFiles();
  outcome.left = CountLeft();
  LogWrite(u"uninstall: %d removed, %d left in the game folder", outcome.removed, outcome.left);
  return outcome;
}

UninstallOutcome RemoveEverythingLeft() {
  UninstallOutcome outcome;
  outcome.removed = RemoveTree(GameFolder, 0, true);
  outcome.left = CountLeft();
  LogWrite(u"uninstall: everything else: %d removed, %d left in the game folder", outcome.removed,
           outcome.left);
  return outcome;
}
