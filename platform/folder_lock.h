// One launcher per game folder: a lock that belongs to the folder, held until
// the process ends. A launcher of another folder has another lock.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

enum class LockResult {
  Acquired,         // this process holds the folder's lock now
  HeldByAnother,    // another launcher of this folder holds it
  Unavailable,      // the lock could not be made; the launcher goes on without it
};

// Owns the lock's handle; the lock is released when the object goes or the
// process ends, however it ends.
class FolderLock {
 public:
  FolderLock() = default;
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Takes the lock of the folder if it is free, without waiting.
  LockResult TryAcquire(const std::u16string& folder);
  // Takes the lock of the folder, waiting up to the time (UINT32_MAX: until
  // the other launcher ends).
  LockResult Acquire(const std::u16string& folder, uint32_t timeoutMs);

 private:
  LockResult Take(const std::u16string& folder, uint32_t timeoutMs);
  intptr_t handle_ = -1;
};

}  // namespace plat
