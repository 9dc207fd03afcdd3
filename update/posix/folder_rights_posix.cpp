// Folder rights on Linux: every file, folder and link below the game folder
// becomes root's (owner and group), loses group and other write and the
// set-id bits (mode & 0755), and loses its POSIX access lists, default ones
// included (a default list on a folder would hand its entries to every file
// created there later). The walk goes through descriptors only: each name is
// opened relative to its folder's descriptor without following a link
// (O_PATH | O_NOFOLLOW), owner and mode are changed on that descriptor, and a
// folder is changed before it is listed, so once it is listed no one else can
// add, rename or swap a name in it any more.
//
// The held check walks the same way without changing anything: every item
// must be root's, closed and without access lists, a file with one name.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/posix/administrators.h"
#include "platform/posix/posix_path.h"
#include "update/guard/folder_rights.h"
#include "update/list/game_paths.h"

namespace {

constexpr mode_t kKeptBits = 0755;
constexpr int kMaxDepth = 256;  // one descriptor per level stays open
constexpr long kFatMagic = 0x4d44;
constexpr long kExfatMagic = 0x2011bab0;
const char kAccessList[] = "system.posix_acl_access";
const char kDefaultList[] = "system.posix_acl_default";

// Closes a descriptor at the end of its scope.
struct Descriptor {
  explicit Descriptor(int value) : fd(value) {}
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int fd;
};

// The descriptor's own item through /proc: the kernel jumps straight to the
// open item, no name is looked up again. Never used for a link, which such a
// path would follow.
std::string ProcPath(int fd) {
  char path[40];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  return path;
}

bool HasList(const std::string& path, const char* name) {
  return getxattr(path.c_str(), name, nullptr, 0) >= 0;
}

bool DropList(const std::string& path, const char* name) {
  return removexattr(path.c_str(), name) == 0 || errno == ENODATA || errno == ENOTSUP;
}

bool IsRootsAndClosed(const struct stat& info) {
  return info.st_uid == 0 && info.st_gid == 0 &&
         (S_ISLNK(info.st_mode) || (info.st_mode & 07777 & ~kKeptBits) == 0);
}

// Takes one item, open as fd (O_PATH, never following a link), for root.
bool TakeItem(int fd, const struct stat& before) {
  bool ok = fchownat(fd, "", 0, 0, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) == 0;
  if (!S_ISLNK(before.st_mode)) {
    const std::string self = ProcPath(fd);
    ok = DropList(self, kAccessList) && ok;
    if (S_ISDIR(before.st_mode)) ok = DropList(self, kDefaultList) && ok;
    // Set after the owner: the kernel clears set-id bits on a change of owner.
    ok = chmod(self.c_str(), before.st_mode & kKeptBits) == 0 && ok;
  }
  struct stat after;
  return ok && fstat(fd, &after) == 0 && IsRootsAndClosed(after);
}

struct Walk {
  bool allChanged = true;
  // The game folder itself was taken: every temporary below goes, the
  // launcher's own too (see RightsChange::removedTemporaries).
  bool everyTemporary = false;
  int64_t shared = 0;
  std::u16string firstShared;
  std::vector<RemovedTemporary> removedTemporaries;
};

void TakeFolder(int folder, const std::u16string& relative, int depth, Walk& walk);

void TakeEntry(int folder, const char* name, const std::u16string& relative, int depth,
               Walk& walk) {
  Descriptor item(openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat info;
  if (item.fd < 0 || fstat(item.fd, &info) != 0) {
    walk.allChanged = false;
    return;
  }
  // A temporary of the launcher's that someone else made would become root's
  // here and then pass as the launcher's own, while its maker may still hold
  // it open: its name is removed instead (the folder is already taken, so the
  // name is still this item), never followed and never taken.
  const bool others = !plat::posix::IsAdministratorsOwner(info.st_uid);
  if (!S_ISDIR(info.st_mode) && !S_ISLNK(info.st_mode) && (others || walk.everyTemporary) &&
      IsLauncherTemporary(relative)) {
    if (unlinkat(folder, name, 0) == 0) {
      using Kind = RemovedTemporary::Kind;
      if (others || !S_ISREG(info.st_mode) || info.st_nlink > 1) {
        walk.removedTemporaries.push_back(
            {relative, !S_ISREG(info.st_mode) ? Kind::Special
                       : info.st_nlink > 1    ? Kind::SharedName
                                              : Kind::OthersFile});
      }
    } else {
      walk.allChanged = false;
    }
    return;
  }
  if (!S_ISDIR(info.st_mode) && !S_ISLNK(info.st_mode) && info.st_nlink > 1) {
    if (walk.shared++ == 0) walk.firstShared = relative;
    walk.allChanged = false;
    return;
  }
  if (!TakeItem(item.fd, info)) walk.allChanged = false;
  if (S_ISDIR(info.st_mode)) TakeFolder(item.fd, relative, depth + 1, walk);
}

// Lists a folder already taken (so its names can no longer change) and takes
// every item in it.
void TakeFolder(int taken, const std::u16string& relative, int depth, Walk& walk) {
  if (depth > kMaxDepth) {
    walk.allChanged = false;
    return;
  }
  int listing = openat(taken, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = listing >= 0 ? fdopendir(listing) : nullptr;
  if (!dir) {
    if (listing >= 0) close(listing);
    walk.allChanged = false;
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  for (const std::string& name : names) {
    const std::u16string wide = plat::posix::FromUtf8(name);
    TakeEntry(taken, name.c_str(), relative.empty() ? wide : relative + u"\\" + wide, depth,
              walk);
  }
}

// One item as the change leaves it, open as fd (O_PATH, never following a
// link): root's and closed, a file with one name (the change leaves every
// other one), no access list. The list of a link is never looked at: the
// path through /proc would follow it.
bool IsHeldItem(int fd, const struct stat& info) {
  if (!IsRootsAndClosed(info)) return false;
  if (S_ISLNK(info.st_mode)) return true;
  if (!S_ISDIR(info.st_mode) && info.st_nlink > 1) return false;
  const std::string self = ProcPath(fd);
  return !HasList(self, kAccessList) && !(S_ISDIR(info.st_mode) && HasList(self, kDefaultList));
}

bool HeldBelow(int folder, int depth);

bool ItemHeld(int folder, const char* name, int depth) {
  Descriptor item(openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat info;
  if (item.fd < 0 || fstat(item.fd, &info) != 0 || !IsHeldItem(item.fd, info)) return false;
  return !S_ISDIR(info.st_mode) || HeldBelow(item.fd, depth + 1);
}

// Whether every item in the open folder, and below it, is held; stops at the
// first that is not.
bool HeldBelow(int folder, int depth) {
  if (depth > kMaxDepth) return false;
  const int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = listing >= 0 ? fdopendir(listing) : nullptr;
  if (!dir) {
    if (listing >= 0) close(listing);
    return false;
  }
  bool held = true;
  while (held) {
    const dirent* entry = readdir(dir);
    if (!entry) break;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") held = ItemHeld(dirfd(dir), entry->d_name, depth);
  }
  closedir(dir);
  return held;
}

// The game folder itself; its own path is followed (it is where the launcher
// runs), nothing below it is.
int OpenGameFolder() {
  const std::u16string folder = RightsTargetFolder();
  if (folder.empty()) return -1;
  const std::string path = plat::posix::NativePath(folder);
  if (path.empty()) return -1;
  return open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

bool FolderRightsHeld() {
  Descriptor top(OpenGameFolder());
  struct stat info;
  return top.fd >= 0 && fstat(top.fd, &info) == 0 && S_ISDIR(info.st_mode) &&
         IsHeldItem(top.fd, info) && HeldBelow(top.fd, 0);
}

RightsChange FixFolderRights() {
  RightsChange change;
  Descriptor top(OpenGameFolder());
  struct stat info;
  if (top.fd < 0 || fstat(top.fd, &info) != 0) return change;
  struct statfs volume;
  if (fstatfs(top.fd, &volume) == 0 &&
      (volume.f_type == kFatMagic || volume.f_type == kExfatMagic)) {
    change.outcome = RightsOutcome::NotKept;
    return change;
  }
  Walk walk;
  walk.everyTemporary = TakeItem(top.fd, info);
  if (!walk.everyTemporary) walk.allChanged = false;
  TakeFolder(top.fd, u"", 0, walk);
  change.outcome = walk.allChanged ? RightsOutcome::Changed : RightsOutcome::Failed;
  change.sharedFiles = walk.shared;
  change.firstShared = walk.firstShared;
  change.removedTemporaries = std::move(walk.removedTemporaries);
  return change;
}
