/*
 * Hashes the first bytes on the caller's thread, then starts one worker and passes it copies
 * through a ring of slots. head_ and queued_, guarded by mutex_, mark the slots that belong to the
 * worker; the caller fills the one after them without the lock. Finish comes last, after the final
 * Feed.
 */
#include "net/hash_pipeline.h"

#include <cstring>
#include <system_error>

void HashPipeline::Feed(const void* data, size_t size) {
  if (!worker_.joinable()) {
    // With pieces of 64 KiB, sixteen reach exactly 1 MiB inline and the seventeenth starts the
    // worker.
    if (inlineOnly_ || inlineBytes_ + size <= kInlineBytes) {
      hasher_.Feed(data, size);
      inlineBytes_ += size;
      return;
    }
    if (!StartWorker()) {
      hasher_.Feed(data, size);
      return;
    }
  }
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    if (!filling_) TakeFreeSlot();
    size_t piece = kSlotSize - filling_->size;
    if (piece > size) piece = size;
    std::memcpy(filling_->data.get() + filling_->size, bytes, piece);
    filling_->size += piece;
    bytes += piece;
    size -= piece;
    if (filling_->size == kSlotSize) Queue();
  }
}

void HashPipeline::Finish() {
  if (!worker_.joinable()) return;
  if (filling_ && filling_->size > 0) Queue();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  workReady_.notify_one();
  worker_.join();
}

bool HashPipeline::StartWorker() {
  slots_.resize(kSlots);
  for (auto& slot : slots_) slot.data.reset(new uint8_t[kSlotSize]);
  try {
    worker_ = std::thread([this] { Work(); });
  } catch (const std::system_error&) {
    inlineOnly_ = true;
    slots_.clear();
    return false;
  }
  return true;
}

// The slot after the queued ones is the producer's alone until queued.
void HashPipeline::TakeFreeSlot() {
  std::unique_lock<std::mutex> lock(mutex_);
  slotFree_.wait(lock, [this] { return queued_ < kSlots; });
  // The ring wraps: with head_ 6 and queued_ 3, slot 1 is filled next.
  filling_ = &slots_[(head_ + queued_) % kSlots];
  filling_->size = 0;
}

void HashPipeline::Queue() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++queued_;
  }
  filling_ = nullptr;
  workReady_.notify_one();
}

void HashPipeline::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    workReady_.wait(lock, [this] { return queued_ > 0 || closing_; });
    // closing_ ends the loop only once the queue is empty, so slots queued before Finish are still
    // hashed.
    if (queued_ == 0) return;
    Slot& slot = slots_[head_];
    // Hashing runs unlocked so the caller can go on filling; the slot stays counted in queued_
    // until hashed, which keeps it from being reused.
    lock.unlock();
    hasher_.Feed(slot.data.get(), slot.size);
    lock.lock();
    head_ = (head_ + 1) % kSlots;
    --queued_;
    slotFree_.notify_one();
  }
}
