#include "update/run/sweep.h"

#include <functional>
#include <mutex>
#include <set>
#include <vector>

#include "base/format.h"
#include "base/game_links.h"
#include "base/held_file_retry.h"
#include "base/log.h"
#include "base/own_names.h"
#include "base/text.h"
#include "core/process_values.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "update/list/game_paths.h"

namespace {

// The launcher's own files stay whatever the rules say; the log tells the
// operator once per file and process, so that a rule written too wide is seen
// without a line at every run of the window.
void NoteKeptOwnFile(const std::u16string& name, const std::u16string& rule,
                     bool folder = false) {
  static std::mutex lock;
  static std::set<std::u16string> noted;
  {
    std::lock_guard<std::mutex> hold(lock);
    if (!noted.insert(LowerCaseWide(name)).second) return;
  }
  LogWrite(folder ? u"kept %s: the launcher's own folder, although the clean rule \"%s\" names it"
                  : u"kept %s: the launcher's own file, although the clean rule \"%s\" matches it",
           name, rule);
}

// The running launcher and the files it keeps are never moved out of its
// folder, listed or not.
bool KeptAsOwn(const std::u16string& loweredName) {
  if (HoldsPartEnding(loweredName)) return true;
  const OwnName* own = OwnNameOf(loweredName, LauncherKey());
  return own && SweepKeeps(own->kind);
}

bool EndsWith(const std::u16string& text, const std::u16string& ending) {
  return text.size() >= ending.size() &&
         text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

// Texts of a string array; a missing key or a non-array gives none, and an
// element that is not a string gives the empty text.
std::vector<std::u16string> TextsOf(const JsonValue& clean, const char* key) {
  std::vector<std::u16string> texts;
  const JsonValue& list = clean.Member(key);
  if (list.kind != JsonKind::Array) return texts;
  for (const JsonValue& item : list.items) texts.push_back(Utf8ToWide(item.AsString()));
  return texts;
}

bool HasDotSegment(const std::u16string& folder) {
  const std::u16string wrapped = u"\\" + folder + u"\\";
  return wrapped.find(u"\\.\\") != std::u16string::npos;
}

// A folder written with "/" between its names or with a separator at its end
// means the same folder; its relative paths are formed in the "\" form of
// the listed keys, or no listed file below it would be recognised.
std::u16string SweepFolderText(std::u16string folder) {
  for (char16_t& unit : folder) {
    if (unit == u'/') unit = u'\\';
  }
  while (folder.size() > 1 && folder.back() == u'\\') folder.pop_back();
  return folder;
}

// A folder the sweep must not list: one that could reach outside the game
// folder, or one with a "." or an empty segment, whose relative paths would
// never equal the keys of the listed files below it, so that every one of
// them would be moved aside.
bool UnusableSweepFolder(const std::u16string& folder) {
  return folder.empty() || folder[0] == u'\\' || folder[0] == u'/' ||
         folder.find(u':') != std::u16string::npos || folder.find(u"..") != std::u16string::npos ||
         folder.find(u"\\\\") != std::u16string::npos || HasDotSegment(folder);
}

// The walk never goes deeper than this many folders below the game folder,
// whatever the folder tree holds.
constexpr int kMaxSweepDepth = 64;

int SegmentCount(const std::u16string& folder) {
  int count = 1;
  for (char16_t unit : folder) count += unit == u'\\';
  return count;
}

// An entry the sweep leaves alone whatever the list says: a link (moving it
// would hand its target to whoever reads the aside folder, walking into it
// would leave the game folder), or a name holding a separator, which the
// system could read as several folders (only the POSIX layer can list one).
bool LeftInPlace(const plat::DirEntry& item, const std::u16string& relative, bool quiet) {
  if (item.link) {
    if (!quiet) LogWrite(u"left in place %s (a link)", relative);
    return true;
  }
  if (item.name.find_first_of(u"\\/") != std::u16string::npos) {
    if (!quiet) LogWrite(u"left in place %s (a name holding a separator)", relative);
    return true;
  }
  return false;
}

// What a walk does with each file the sweep is to move: moves it (the sweep,
// which logs what it leaves) or only notes it (a quiet look ahead, which logs
// nothing). take returns whether the file counts as moved.
struct SweepWalk {
  bool quiet = false;
  std::function<bool(const std::u16string& relative)> take;
};

int SweepTop(const std::vector<std::u16string>& endings, const PathIndex& index,
             const SweepWalk& walk) {
  std::vector<plat::DirEntry> listing;
  if (endings.empty() || !plat::ListFolder(GameFolder, &listing)) return 0;
  int moved = 0;
  for (const plat::DirEntry& item : listing) {
    if (item.directory) continue;
    std::u16string lowered = LowerCaseWide(item.name);
    const std::u16string* rule = nullptr;
    for (const std::u16string& ending : endings) {
      if (lowered.size() > ending.size() && EndsWith(lowered, ending)) {
        rule = &ending;
        break;
      }
    }
    if (!rule || index.Contains(lowered)) continue;
    if (KeptAsOwn(lowered)) {
      if (!walk.quiet) NoteKeptOwnFile(item.name, *rule);
      continue;
    }
    if (LeftInPlace(item, item.name, walk.quiet)) continue;
    if (walk.take(item.name)) ++moved;
  }
  return moved;
}

// Folders below the top come from listings that report links apart, so only
// the top and the folders above it need a look of their own.
int SweepTree(const std::u16string& top, const PathIndex& index, const SweepWalk& walk) {
  const std::u16string link = LinkOnTheWay(GameFolder + top + u"\\");
  if (!link.empty()) {
    if (!walk.quiet)
      LogWrite(u"not swept %s: %s is a link", top, RelativeToGameFolder(link));
    return 0;
  }
  struct Folder {
    std::u16string path;
    int depth;
  };
  int moved = 0;
  std::vector<Folder> stack{{top, SegmentCount(top)}};
  std::vector<plat::DirEntry> listing;
  while (!stack.empty()) {
    Folder folder = std::move(stack.back());
    stack.pop_back();
    listing.clear();
    if (!plat::ListFolder(GameFolder + folder.path + u"\\", &listing)) continue;
    bool tooDeepLogged = false;
    for (const plat::DirEntry& item : listing) {
      if (item.name == u"." || item.name == u"..") continue;
      std::u16string relative = folder.path + u"\\" + item.name;
      if (LeftInPlace(item, relative, walk.quiet)) continue;
      if (item.directory) {
        if (folder.depth < kMaxSweepDepth) {
          stack.push_back({std::move(relative), folder.depth + 1});
        } else if (!tooDeepLogged && !walk.quiet) {
          LogWrite(u"not swept below %s: more than %d folders deep", folder.path,
                   kMaxSweepDepth);
          tooDeepLogged = true;
        }
        continue;
      }
      if (index.Contains(RelativeKey(relative))) continue;
      if (HoldsPartEnding(item.name)) continue;  // may be resumed
      if (walk.take(relative)) ++moved;
    }
  }
  return moved;
}

}  // namespace

bool MoveAside(const std::u16string& relativePath) {
  return MoveAsideBecause(relativePath, u"not part of the game");
}

bool MoveAsideBecause(const std::u16string& relativePath, const char16_t* reason) {
  std::u16string destination =
      GameFolder + kAsideFolderName + u"\\" + relativePath;
  if (!CreateParentFolders(destination)) {
    LogWrite(u"could not move away %s: %s is a link", relativePath,
             RelativeToGameFolder(LinkOnTheWay(destination)));
    return false;
  }
  plat::FileAttributes existing;
  std::u16string suffix;
  if (plat::QueryAttributes(destination, &existing)) {
    suffix = FormatWide(u".%llu", plat::TickCount64());
    destination += suffix;
  }
  // The item exactly as the listing named it: the file layer keeps a trailing
  // dot or blank, so a twin such as "game.dll." moves, never the listed file.
  const std::u16string found = GameFolder + relativePath;
  if (RetryWhileHeld(found, [&] { return plat::MoveFileAllowCopy(found, destination); })) {
    if (suffix.empty()) {
      LogWrite(u"moved away %s (%s)", relativePath, reason);
    } else {
      // An earlier file of the same name is there already: this one is kept
      // beside it under another name.
      LogWrite(u"moved away %s (%s) as %s", relativePath, reason,
               std::u16string(kAsideFolderName) + u"\\" + relativePath + suffix);
    }
    return true;
  }
  const Error error = SystemError(ErrorCode::CantMoveAway, "MoveFileAllowCopy", relativePath);
  LogWrite(u"%s", ErrorText(error));
  return false;
}

namespace {

int WalkUnknownFiles(const JsonValue& clean, const PathIndex& index, const SweepWalk& walk) {
  int moved = SweepTop(TextsOf(clean, "top"), index, walk);
  for (const std::u16string& written : TextsOf(clean, "dirs")) {
    const std::u16string folder = SweepFolderText(written);
    if (UnusableSweepFolder(folder)) continue;
    // The aside folder swept into itself would nest its files one folder
    // deeper at every run.
    const std::u16string lowered = LowerCaseWide(folder) + u"\\";
    if (lowered.rfind(std::u16string(kAsideFolderName) + u"\\", 0) == 0) {
      if (!walk.quiet) NoteKeptOwnFile(std::u16string(kAsideFolderName), written, true);
      continue;
    }
    // Nor is the setup program's uninstaller ever moved away from its folder.
    const std::u16string top = lowered.substr(0, lowered.find(u'\\'));
    const OwnName* own = OwnNameOf(top, u"");
    if (own && (own->kind == OwnKind::SetupFolder || own->kind == OwnKind::PreloadFolder)) {
      if (!walk.quiet) NoteKeptOwnFile(top, written, true);
      continue;
    }
    moved += SweepTree(folder, index, walk);
  }
  return moved;
}

}  // namespace

int SweepUnknownFiles(const JsonValue& clean, const PathIndex& index) {
  plat::FileAttributes aside;
  if (plat::QueryAttributes(GameFolder + kAsideFolderName, &aside) && aside.link) {
    LogWrite(u"nothing moved aside: %s is a link", std::u16string(kAsideFolderName));
    return 0;
  }
  return WalkUnknownFiles(clean, index, SweepWalk{false, MoveAside});
}

std::vector<std::u16string> FilesToSweep(const JsonValue& clean, const PathIndex& index) {
  std::vector<std::u16string> found;
  WalkUnknownFiles(clean, index, SweepWalk{true, [&](const std::u16string& relative) {
                                             found.push_back(relative);
                                             return true;
                                           }});
  return found;
}
