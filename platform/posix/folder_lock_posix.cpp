// The folder's lock is an exclusive flock on launcher.lock in the folder. Its
// holder removes the file before it lets go, so that a folder keeps no trace
// of a run that changed nothing; a launcher that waited on the removed file
// then finds the name no longer leads to it and starts again with a new one.
// Only a file of the launcher's own is locked; anything else at the name goes
// first.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/clock.h"
#include "platform/folder_lock.h"
#include "platform/posix/administrators.h"
#include "platform/posix/posix_path.h"

namespace plat {

namespace {

constexpr int kNoLock = -1;
constexpr int kNameTaken = -2;

// A regular file with one name, root's or the launcher's own user's.
bool IsOwnLockFile(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_nlink == 1 && posix::IsAdministratorsOwner(st.st_uid);
}

// Removes what is at the name and is not a lock file of the launcher's own:
// a link itself (never its target), a FIFO, another user's file, an empty
// folder. False when it stays.
bool RemoveForeign(const std::string& path, const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return ::rmdir(path.c_str()) == 0;
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

// The descriptor of the launcher's own lock file, made with mode 0600 when it
// is not there; kNameTaken when something else holds the name and stays,
// kNoLock when no file can be made (no right to write the folder, say).
int OpenLockFile(const std::string& path) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    // Never through a link, never waiting on a FIFO.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                          0600);
    struct stat st;
    if (fd >= 0) {
      if (::fstat(fd, &st) == 0 && IsOwnLockFile(st)) {
        // One of the launcher's own made under another mode: nobody else may
        // open it from now on.
        if ((st.st_mode & 077) != 0) ::fchmod(fd, 0600);
        return fd;
      }
      ::close(fd);
    } else if (errno != ELOOP && errno != EISDIR && errno != ENXIO && errno != EACCES &&
               errno != EPERM) {
      return kNoLock;
    }
    if (::lstat(path.c_str(), &st) != 0) {
      if (fd < 0) return kNoLock;  // nothing there, yet nothing could be made
      continue;
    }
    if (fd < 0 && IsOwnLockFile(st)) return kNoLock;
    if (!RemoveForeign(path, st)) return kNameTaken;
  }
  return kNameTaken;
}

// Whether the name still leads to the locked file: another launcher may have
// removed a file that was not its own while this one waited on it.
bool StillAtName(int fd, const std::string& path) {
  struct stat open, named;
  return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

}  // namespace

FolderLock::~FolderLock() {
  if (handle_ == -1) return;
  const int fd = static_cast<int>(handle_);
  // Only the file this lock holds: while it is held, no other launcher
  // removes or replaces it.
  const std::string path = file_.empty() ? std::string() : posix::NativePath(file_);
  if (!file_.empty() && StillAtName(fd, path)) ::unlink(path.c_str());
  close(fd);
}

LockResult FolderLock::TryAcquire(const std::u16string& folder) { return Take(folder, 0); }

LockResult FolderLock::Acquire(const std::u16string& folder, uint32_t timeoutMs) {
  return Take(folder, timeoutMs);
}

LockResult FolderLock::Take(const std::u16string& folder, uint32_t timeoutMs) {
  const std::string path = posix::NativePath(folder + kFolderLockName);
  if (path.empty()) return LockResult::Unavailable;
  for (uint32_t waited = 0;;) {
    if (handle_ == -1) {
      const int fd = OpenLockFile(path);
      if (fd == kNameTaken) return LockResult::NameTaken;
      if (fd < 0) return LockResult::Unavailable;
      handle_ = fd;
    }
    const int fd = static_cast<int>(handle_);
    const int how = timeoutMs == UINT32_MAX ? LOCK_EX : LOCK_EX | LOCK_NB;
    if (flock(fd, how) == 0) {
      if (StillAtName(fd, path)) {
        file_ = folder + kFolderLockName;
        return LockResult::Acquired;
      }
      close(fd);  // a file no longer at the name locks nothing
      handle_ = -1;
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return LockResult::Unavailable;
    if (waited >= timeoutMs) return LockResult::HeldByAnother;
    SleepMs(50);
    waited += 50;
  }
}

}  // namespace plat
