// What one attempt at bringing a file to its place has counted for the
// download reporter: every byte that reaches the file's temporary file counts
// in the run's shared count, a byte taken from a file already on the disk in
// the run's reused count too (it fills the bar but is no network speed). An
// attempt that is not used takes back exactly what it counted, so the bar
// never counts a byte twice.
#pragma once

#include <atomic>
#include <cstdint>

class ProgressLedger {
 public:
  // reused may be null: then nothing counts as reused anywhere.
  explicit ProgressLedger(std::atomic<int64_t>& shared, std::atomic<int64_t>* reused = nullptr)
      : shared_(shared), reused_(reused) {}
  ProgressLedger(const ProgressLedger&) = delete;
  ProgressLedger& operator=(const ProgressLedger&) = delete;

  // Bytes that came over the network (or were resumed from a part).
  void Count(int64_t bytes);
  // Bytes taken from a file already on the disk.
  void CountReused(int64_t bytes);

  // The shared count itself, for a session call that adds the bytes it
  // writes as they come (HttpSession::GetToFile and the like).
  std::atomic<int64_t>& Shared() { return shared_; }
  // What such a call added to Shared() by itself (negative: took back); noted
  // so that TakeBack takes it back too.
  void NoteCounted(int64_t bytes) { counted_ += bytes; }

  // Takes back everything counted since the ledger began or last took back.
  void TakeBack();

  int64_t Counted() const { return counted_; }
  int64_t Reused() const { return reusedCounted_; }

 private:
  std::atomic<int64_t>& shared_;
  std::atomic<int64_t>* reused_;
  int64_t counted_ = 0;        // in shared_, reused bytes included
  int64_t reusedCounted_ = 0;  // in *reused_
};
