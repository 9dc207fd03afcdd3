/*
 * Decides whether the launcher may take a folder over, and gives the reason when it may not.
 * MayAdoptGameFolder asks ChooseFolderAt, which checks the length, resolves the real path and
 * hands it to ChooseGameFolder with the protected folders; the FolderChoice carries verdict and
 * reason back up. Paths are compared as plain text once trailing separators are cut and, where
 * asked, case is lowered, so both sides must be full paths with "\" between names.
 */
#include "update/guard/game_folder_choice.h"

#include <algorithm>
#include <mutex>

#include "base/format.h"
#include "base/log.h"
#include "base/messages.h"
#include "core/process_values.h"
#include "core/status_board.h"
#include "platform/text.h"

namespace {

std::u16string_view WithoutTrailingSeparators(std::u16string_view path) {
  while (!path.empty() && path.back() == u'\\') path.remove_suffix(1);
  return path;
}

std::u16string Folded(std::u16string_view path, bool ignoreCase) {
  std::u16string text(path);
  if (ignoreCase) plat::LowerCaseInPlace(text.data(), text.size());
  return text;
}

// The folder as a program would be started in it: with its final "\".
size_t StartLength(const std::u16string& folder) {
  // "C:\Games" counts 8 + 1 = 9, and "C:\Games\" counts 9 as it stands.
  return folder.size() + (folder.empty() || folder.back() != u'\\' ? 1 : 0);
}

std::u16string TooDeep(size_t length) {
  return FormatWide(u"%d characters with the final \\, but a program is started in a folder of "
                    u"at most %d",
                    static_cast<int>(length), static_cast<int>(kLongestStartFolder));
}

}  // namespace

// "C:\Users" holds "C:\Users\Ann" because the unit after the 8 shared ones is "\"; "C:\Users2" has
// "2" there and is not held.
bool IsOrContains(std::u16string_view folder, std::u16string_view inner, bool ignoreCase) {
  const std::u16string outer = Folded(WithoutTrailingSeparators(folder), ignoreCase);
  const std::u16string within = Folded(WithoutTrailingSeparators(inner), ignoreCase);
  if (outer == within) return true;
  // A root ("\" natively) trims to nothing and holds every full path.
  return within.size() > outer.size() && within[outer.size()] == u'\\' &&
         within.compare(0, outer.size(), outer) == 0;
}

FolderChoice ChooseGameFolder(const std::u16string& canonical, const std::u16string& asStarted,
                              const std::vector<ProtectedFolder>& protectedFolders,
                              bool ignoreCase) {
  FolderChoice choice;
  // The longer of the two forms decides, since resolving a link can lengthen or shorten a path:
  // 259 units still pass, 260 are refused.
  const size_t length = std::max(StartLength(canonical), StartLength(asStarted));
  if (length > kLongestStartFolder) {
    choice.reason = TooDeep(length);
    return choice;
  }
  // A folder that is protected itself is named as such before one it holds.
  const std::u16string game = Folded(WithoutTrailingSeparators(canonical), ignoreCase);
  for (const ProtectedFolder& folder : protectedFolders) {
    if (Folded(WithoutTrailingSeparators(folder.path), ignoreCase) != game) continue;
    choice.reason = u"it is " + folder.what;
    return choice;
  }
  for (const ProtectedFolder& folder : protectedFolders) {
    if (!IsOrContains(canonical, folder.path, ignoreCase)) continue;
    choice.reason = u"it holds " + folder.what + u" " + folder.path;
    return choice;
  }
  // With an empty list of protected folders this is reached too; then only the length can refuse.
  choice.adopt = true;
  return choice;
}

FolderChoice ChooseFolderAt(const std::u16string& folder) {
  std::u16string canonical;
  FolderChoice choice;
  // Told first: the system may not resolve a path that long at all.
  if (StartLength(folder) > kLongestStartFolder) {
    choice.reason = TooDeep(StartLength(folder));
  } else if (!CanonicalFolder(folder, &canonical)) {
    choice.reason = u"its real path cannot be read";
  } else {
    choice = ChooseGameFolder(canonical, folder, ProtectedFolders(canonical),
                              kFolderNamesIgnoreCase);
  }
  return choice;
}

bool MayAdoptGameFolder() {
  const FolderChoice choice = ChooseFolderAt(GameFolder);
  if (choice.adopt) return true;
  // The log gets the exact reason from whichever step refused, while the status line shows a
  // general text.
  LogWrite(u"game folder %s is not taken over (%s): nothing is changed", GameFolder,
           choice.reason);
  SetStatus(LocalText(Text::GameFolderRefused), 0);
  std::lock_guard<std::mutex> hold(Board.lock);
  Board.FolderRefused = true;
  return false;
}
