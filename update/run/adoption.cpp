#include "update/run/adoption.h"

#include <vector>

#include "base/game_links.h"
#include "base/log.h"
#include "base/own_names.h"
#include "core/process_values.h"
#include "platform/fs.h"
#include "update/check/hash_cache.h"
#include "update/list/game_paths.h"
#include "update/run/sweep.h"

namespace {

// A plain file of the launcher's own with one name. Only a regular file is
// opened, so a FIFO planted under the name is never waited on.
bool IsOwnPlainFileAt(const std::u16string& path, const plat::FileAttributes& attributes) {
  if (attributes.link || attributes.directory || attributes.special || attributes.links > 1) {
    return false;
  }
  plat::File file;
  plat::OpenFileFacts facts;
  return file.Open(path, plat::OpenMode::ReadShared) && file.Facts(&facts) &&
         IsOwnPlainFile(facts);
}

// Whether the launcher makes the file of the kind afresh when it needs it:
// what was there before adoption is not believed.
bool MadeAfresh(OwnKind kind) { return kind == OwnKind::State || IsTemporary(kind); }

// The own-name entry of a name at the top, the running program's ones
// included.
const OwnName* TopOwnName(const std::u16string& name) {
  const OwnName* own = OwnNameOf(RelativeKey(name), LauncherKey());
  return own && own->place == NamePlace::Top ? own : nullptr;
}

FoundOwnName SetAside(const std::u16string& name, const plat::FileAttributes& attributes) {
  const std::u16string path = GameFolder + name;
  if (attributes.link) {
    if (!plat::DeleteFile(path)) {
      LogWrite(u"could not remove the link %s (one of the launcher's own names)", name);
      return FoundOwnName::NotMovedAside;
    }
    LogWrite(u"removed the link %s (one of the launcher's own names; its target is left as "
             u"it is)",
             name);
    return FoundOwnName::LinkRemoved;
  }
  return MoveAsideBecause(name, u"one of the launcher's own names, but not a file of its own")
             ? FoundOwnName::MovedAside
             : FoundOwnName::NotMovedAside;
}

}  // namespace

FoundOwnName ForgetOwnName(const std::u16string& name) {
  const std::u16string path = GameFolder + name;
  const OwnName* own = TopOwnName(name);
  plat::FileAttributes attributes;
  if (!own || !plat::QueryAttributes(path, &attributes)) return FoundOwnName::Kept;
  switch (own->kind) {
    case OwnKind::Program:
    case OwnKind::Log:
      return FoundOwnName::Kept;
    case OwnKind::FolderLock:
      // The start took it, or removed what was there and could not take it:
      // only a folder it could not remove (one with items in it) is left.
      return attributes.directory ? SetAside(name, attributes) : FoundOwnName::Kept;
    case OwnKind::AsideFolder:
    case OwnKind::PreloadFolder:
      // A real folder stays (it holds what earlier sweeps moved); a link
      // there would lead every later move out of the game folder.
      return attributes.link ? SetAside(name, attributes) : FoundOwnName::Kept;
    case OwnKind::SetupFolder:
      // The setup program made it, elevated, before this first run; a link
      // or a file there was made by someone else.
      return attributes.directory ? FoundOwnName::Kept : SetAside(name, attributes);
    default:
      break;
  }
  if (!IsOwnPlainFileAt(path, attributes)) return SetAside(name, attributes);
  if (!MadeAfresh(own->kind)) return FoundOwnName::Kept;
  if (!plat::DeleteFile(path)) {
    LogWrite(u"could not drop %s (made before the game folder was the administrators' own)",
             name);
    return FoundOwnName::NotMovedAside;
  }
  if (own->kind == OwnKind::State) {
    LogWrite(u"dropped %s (made before the game folder was the administrators' own)", name);
  }
  return FoundOwnName::Dropped;
}

void ForgetWhatWasThere() {
  HashCache.clear();
  std::vector<plat::DirEntry> listing;
  if (!plat::ListFolder(GameFolder, &listing)) return;
  for (const plat::DirEntry& item : listing) {
    if (TopOwnName(item.name)) ForgetOwnName(item.name);
  }
}
