// A lock that readers share and a writer takes alone, usable with
// std::shared_lock and std::unique_lock. The Windows build's std::shared_mutex
// rests on winpthreads' read-write lock, which breaks under contention (a
// digest cache filled by four threads while two read lost entries); this one
// is the system's slim reader/writer lock there and std::shared_mutex
// elsewhere.
#pragma once

namespace plat {

class ReadWriteLock {
 public:
  ReadWriteLock();
  ~ReadWriteLock();
  ReadWriteLock(const ReadWriteLock&) = delete;
  ReadWriteLock& operator=(const ReadWriteLock&) = delete;

  void lock();
  void unlock();
  void lock_shared();
  void unlock_shared();

 private:
  // Windows: the SRWLOCK itself (one pointer, all zero when free);
  // elsewhere: the std::shared_mutex it owns.
  void* state_ = nullptr;
};

}  // namespace plat
