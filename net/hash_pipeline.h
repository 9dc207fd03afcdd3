// Feeds a hasher on a thread of its own, so that hashing a download overlaps
// with receiving and writing it instead of adding to them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "net/sha256.h"

// The first bytes of a body are hashed inline: a small file is done before a
// thread would have started, and only a large one pays for the thread and its
// buffers. When the system refuses the thread, the rest is hashed inline too.
// The hasher belongs to the pipeline from construction until Finish, which has
// fed every byte.
class HashPipeline {
 public:
  explicit HashPipeline(Sha256Hasher& hasher) : hasher_(hasher) {}
  ~HashPipeline() { Finish(); }
  HashPipeline(const HashPipeline&) = delete;
  HashPipeline& operator=(const HashPipeline&) = delete;

  // Hashes inline up to kInlineBytes; after that copies the bytes into the
  // slot being filled, and a full slot goes to the worker. Chunks are gathered
  // so that the threads meet rarely.
  void Feed(const void* data, size_t size);

  // Waits until every byte has been fed to the hasher.
  void Finish();

 private:
  static constexpr size_t kSlots = 8;
  static constexpr size_t kSlotSize = 64 * 1024;
  static constexpr size_t kInlineBytes = 1024 * 1024;
  struct Slot {
    std::unique_ptr<uint8_t[]> data;
    size_t size = 0;
  };

  // False when the system refused the thread.
  bool StartWorker();
  void TakeFreeSlot();
  void Queue();
  void Work();

  Sha256Hasher& hasher_;
  std::vector<Slot> slots_;
  Slot* filling_ = nullptr;
  std::mutex mutex_;
  std::condition_variable workReady_;
  std::condition_variable slotFree_;
  size_t head_ = 0;
  size_t queued_ = 0;
  bool closing_ = false;
  bool inlineOnly_ = false;  // the thread was refused
  size_t inlineBytes_ = 0;
  std::thread worker_;
};
