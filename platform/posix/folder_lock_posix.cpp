// The folder's lock is an exclusive flock on the game folder itself, so no
// file is added to the folder; the system drops it when the process ends.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/clock.h"
#include "platform/folder_lock.h"
#include "platform/posix/posix_path.h"

namespace plat {

FolderLock::~FolderLock() {
  if (handle_ != -1) close(static_cast<int>(handle_));
}

LockResult FolderLock::TryAcquire(const std::u16string& folder) { return Take(folder, 0); }

LockResult FolderLock::Acquire(const std::u16string& folder, uint32_t timeoutMs) {
  return Take(folder, timeoutMs);
}

LockResult FolderLock::Take(const std::u16string& folder, uint32_t timeoutMs) {
  if (handle_ == -1) {
    const std::string path = posix::NativePath(folder.empty() ? u"." : folder);
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return LockResult::Unavailable;
    handle_ = fd;
  }
  const int fd = static_cast<int>(handle_);
  if (timeoutMs == UINT32_MAX) {
    while (flock(fd, LOCK_EX) != 0) {
      if (errno != EINTR) return LockResult::Unavailable;
    }
    return LockResult::Acquired;
  }
  for (uint32_t waited = 0;; waited += 50) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return LockResult::Acquired;
    if (errno != EWOULDBLOCK && errno != EINTR) return LockResult::Unavailable;
    if (waited >= timeoutMs) return LockResult::HeldByAnother;
    SleepMs(50);
  }
}

}  // namespace plat
