/*
 * Lists the files of a game folder that are to be published, or says why one of them cannot be.
 * Walk goes down the tree, leaving out the launcher's own names and excluded paths and stopping at
 * the first name or link that cannot be listed. WalkGameFolder then puts the collected files into
 * one order and refuses paths that share a PathKey.
 */
#include "tools/publish/game_walk.h"

#include <algorithm>
#include <map>

#include "base/own_names.h"
#include "base/text.h"
#include "platform/fs.h"
#include "tools/publish/path_glob.h"
#include "tools/publish/tool_paths.h"
#include "update/list/game_paths.h"
#include "update/list/manifest.h"
#include "update/list/plain_path.h"

namespace {

// A name the launcher keeps for itself is never listed, wherever it lies
// (loweredPath: "/" between folders). The tool does not know the launcher's
// program: the program is listed like a game file, so that launchers can
// replace themselves. launcher.cfg is the operator's, not the launcher's
// state: a game folder that holds one ships it, as it always has.
bool IsLaunchersOwn(std::u16string loweredPath, bool directory) {
  for (char16_t& unit : loweredPath) {
    if (unit == u'/') unit = u'\\';
  }
  const OwnName* own = OwnNameOf(loweredPath, u"");
  const bool folder =
      own && (own->kind == OwnKind::AsideFolder || own->kind == OwnKind::SetupFolder ||
              own->kind == OwnKind::PreloadFolder);
  // Only the three folder kinds hide a folder; a folder bearing the name of one of the launcher's
  // files is still walked.
  if (directory) return folder;
  // Without a separator rfind gives npos, and adding 1 wraps it to 0, so the whole path is the
  // name; for "data\a.pak" the name starts at 5.
  const size_t name = loweredPath.rfind(u'\\') + 1;
  const bool listable = own && own->kind == OwnKind::Config;
  return (own && !folder && !listable) || HoldsPartEnding(std::u16string_view(loweredPath).substr(name));
}

bool Excluded(const std::vector<std::u16string>& patterns, const std::u16string& loweredPath) {
  for (const std::u16string& pattern : patterns) {
    if (PathGlobMatches(pattern, loweredPath)) return true;
  }
  return false;
}

struct Walk {
  const std::vector<std::u16string>& excludes;
  std::vector<GameFile>* files;
  std::string problem;

  // Depth first over one folder; false once a problem is found.
  bool Folder(const std::u16string& full, const std::u16string& relative) {
    std::vector<plat::DirEntry> entries;
    if (!plat::ListFolder(full, &entries)) {
      problem = "cannot list the folder " + InQuotes(relative.empty() ? full : relative);
      return false;
    }
    // Sorted so that the problem reported first does not depend on the order in which the file
    // system lists the names.
    std::sort(entries.begin(), entries.end(),
              [](const plat::DirEntry& a, const plat::DirEntry& b) { return a.name < b.name; });
    for (const plat::DirEntry& entry : entries) {
      if (entry.name == u"." || entry.name == u"..") continue;
      std::u16string path = relative.empty() ? entry.name : relative + u"/" + entry.name;
      std::u16string lowered = LowerCaseWide(path);
      // Both skips come before the checks below, so an excluded link or badly named file does not
      // stop the walk, and nothing inside a skipped folder is looked at.
      if (IsLaunchersOwn(lowered, entry.directory)) continue;
      if (Excluded(excludes, lowered)) continue;
      std::string nameProblem = NameProblem(entry.name);
      if (!nameProblem.empty()) {
        problem = InQuotes(path) + ": " + nameProblem;
        return false;
      }
      if (entry.link) {
        // The layer reports a link as itself, never its target: its size and
        // content would not agree.
        problem = InQuotes(path) + ": a link; publish the file or folder itself";
        return false;
      }
      if (entry.directory) {
        // Names are appended to full directly, so it must end in a separator, and so must the
        // folder the walk starts from.
        if (!Folder(full + entry.name + u"\\", path)) return false;
        continue;
      }
      if (!IsAcceptableListedPath(WideToUtf8(path))) {
        problem = InQuotes(path) + ": the launcher drops listed paths holding \"..\"";
        return false;
      }
      files->push_back(GameFile{path, full + entry.name});
    }
    return true;
  }
};

}  // namespace

std::string NameProblem(const std::u16string& name) {
  if (name.empty()) return "the name is empty";
  // A name that really holds U+FFFD survives the round trip, hence the separate search for it.
  if (Utf8ToWide(WideToUtf8(name)) != name || name.find(u'\uFFFD') != std::u16string::npos)
    return "the name is not valid Unicode text";
  for (char16_t c : name) {
    if (c == u'\\') return "the launcher reads \"\\\" in a name as a folder separator";
    if (c == u':') return "the launcher drops listed paths holding \":\"";
    if (c < 0x20 || std::u16string_view(u"<>\"|?*").find(c) != std::u16string_view::npos)
      return "Windows does not allow the character in a file name";
  }
  // back() relies on the empty name having been turned away above.
  if (name.back() == u'.' || name.back() == u' ')
    return "Windows drops a dot or space at the end of a file name";
  if (IsWindowsDeviceName(WideToUtf8(name))) return "Windows reserves the name for a device";
  return "";
}

// *files is only to be used when the result is empty: after a failure it may hold the part walked
// so far or the whole list unsorted.
std::string WalkGameFolder(const std::u16string& folder,
                           const std::vector<std::u16string>& loweredExcludes,
                           std::vector<GameFile>* files) {
  files->clear();
  Walk walk{loweredExcludes, files, ""};
  if (!walk.Folder(folder, u"")) return walk.problem;

  // Sorted by the UTF-8 bytes of the whole path, which is not the order of the walk: the walk
  // yields "a/b" before "a.txt", but "." (0x2E) sorts before "/" (0x2F), so "a.txt" comes first
  // here.
  std::vector<std::pair<std::string, size_t>> order;
  order.reserve(files->size());
  for (size_t i = 0; i < files->size(); ++i) order.emplace_back(WideToUtf8((*files)[i].relative), i);
  std::sort(order.begin(), order.end());
  std::vector<GameFile> sorted;
  sorted.reserve(files->size());
  std::map<std::u16string, std::u16string> byKey;
  for (const auto& [utf8, i] : order) {
    const GameFile& file = (*files)[i];
    auto [it, fresh] = byKey.emplace(PathKey(utf8), file.relative);
    if (!fresh) {
      return InQuotes(it->second) + " and " + InQuotes(file.relative) +
             ": the names differ only in letter case, and the launcher keeps one file for both";
    }
    sorted.push_back(file);
  }
  *files = std::move(sorted);
  return "";
}
