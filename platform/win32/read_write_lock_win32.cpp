/*
 * Builds the reader-writer lock on a Windows SRWLOCK kept in the object's own pointer-sized state.
 * It is not recursive: a thread that locks again while holding it can deadlock.
 */
#include <windows.h>

#include "platform/read_write_lock.h"

namespace plat {

namespace {
static_assert(sizeof(SRWLOCK) == sizeof(void*), "an SRWLOCK is one pointer");
PSRWLOCK Held(void** state) { return reinterpret_cast<PSRWLOCK>(state); }
}  // namespace

ReadWriteLock::ReadWriteLock() { InitializeSRWLock(Held(&state_)); }
// An SRWLOCK needs no cleanup.
ReadWriteLock::~ReadWriteLock() = default;
void ReadWriteLock::lock() { AcquireSRWLockExclusive(Held(&state_)); }
void ReadWriteLock::unlock() { ReleaseSRWLockExclusive(Held(&state_)); }
void ReadWriteLock::lock_shared() { AcquireSRWLockShared(Held(&state_)); }
void ReadWriteLock::unlock_shared() { ReleaseSRWLockShared(Held(&state_)); }

}  // namespace plat
