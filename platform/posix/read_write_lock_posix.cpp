/*
 * Forwards each lock call to a std::shared_mutex kept behind the untyped state_ pointer. The
 * constructor allocates it and the destructor frees it, so no thread may still hold the lock then.
 */
#include <shared_mutex>

#include "platform/read_write_lock.h"

namespace plat {

namespace {
std::shared_mutex& Held(void* state) { return *static_cast<std::shared_mutex*>(state); }
}  // namespace

ReadWriteLock::ReadWriteLock() : state_(new std::shared_mutex) {}
ReadWriteLock::~ReadWriteLock() { delete static_cast<std::shared_mutex*>(state_); }
void ReadWriteLock::lock() { Held(state_).lock(); }
void ReadWriteLock::unlock() { Held(state_).unlock(); }
void ReadWriteLock::lock_shared() { Held(state_).lock_shared(); }
void ReadWriteLock::unlock_shared() { Held(state_).unlock_shared(); }

}  // namespace plat
