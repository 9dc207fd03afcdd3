// One launcher per game folder: a lock file inside the folder, held until the
// process ends. Every spelling of one folder (a short name, a substituted
// drive, a share's name) reaches the same file, so the lock is the folder's
// itself; a launcher of another folder has another lock.
//
// No one but the administrators may open the file, so no ordinary user can
// take the lock or hold it: on POSIX it is root's (or the launcher's own
// user's) with mode 0600, opened never through a link, locked by flock and
// removed by its holder as it lets go (one a crash left is taken as it is);
// a file at its name that is not one of the launcher's own (a link, a FIFO,
// a folder, another user's file, one with a second name) is removed and made
// anew. On Windows it is opened shared with no one and deleted when it is
// closed, with a list that lets only SYSTEM and the Administrators (and the
// launcher's own account when it is not elevated) open it: a second
// launcher's open meets a sharing violation, which is the lock held.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

// The lock file's name in the game folder.
inline constexpr char16_t kFolderLockName[] = u"launcher.lock";

enum class LockResult {
  Acquired,       // this process holds the folder's lock now
  HeldByAnother,  // another launcher of this folder holds it
  NameTaken,      // something that is not the launcher's own holds the lock's
                  // name and stays: the launcher goes on without the lock
  Unavailable,    // the lock could not be made; the launcher goes on without it
};

// Owns the lock's handle; the lock is released when the object goes or the
// process ends, however it ends.
class FolderLock {
 public:
  FolderLock() = default;
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Takes the lock of the folder (ending with "\", or empty for the current
  // folder) if it is free, without waiting.
  LockResult TryAcquire(const std::u16string& folder);
  // Takes the lock of the folder, waiting up to the time (UINT32_MAX: until
  // the other launcher ends).
  LockResult Acquire(const std::u16string& folder, uint32_t timeoutMs);

 private:
  LockResult Take(const std::u16string& folder, uint32_t timeoutMs);
  intptr_t handle_ = -1;
  std::u16string file_;  // the lock file's path, while it is held
};

}  // namespace plat
