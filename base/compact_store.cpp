/*
 * Stores text in blocks that are not moved, and rebuilds the hash table at a larger size when it
 * needs room.
 */
#include "base/compact_store.h"

#include <algorithm>

namespace {

constexpr size_t kArenaBlock = 64 * 1024;

}  // namespace

std::string_view TextArena::Store(std::string_view text) {
  if (text.empty()) return {};
  // A text that does not fit starts a new block, and the rest of the old one stays unused.
  if (capacity_ - used_ < text.size()) {
    capacity_ = std::max(text.size(), kArenaBlock);
    blocks_.push_back(std::make_unique<char[]>(capacity_));
    used_ = 0;
  }
  char* start = blocks_.back().get() + used_;
  std::copy(text.begin(), text.end(), start);
  used_ += text.size();
  return std::string_view(start, text.size());
}

void HashSlots::Reserve(size_t keys) {
  // Doubling from 16 keeps the size a power of two, as the masks need: 20 keys give 64.
  size_t capacity = slots_.empty() ? 16 : slots_.size();
  while (capacity < keys * 2) capacity *= 2;
  if (capacity > slots_.size()) Resize(capacity);
}

void HashSlots::clear() {
  slots_.clear();
  slots_.shrink_to_fit();
  count_ = 0;
}

void HashSlots::Resize(size_t capacity) {
  std::vector<Slot> old;
  old.swap(slots_);
  slots_.resize(capacity);
  const size_t mask = capacity - 1;
  for (const Slot& slot : old) {
    if (slot.recordPlusOne == 0) continue;
    size_t at = slot.hash & mask;
    while (slots_[at].recordPlusOne != 0) at = (at + 1) & mask;
    // Stored hashes suffice to move a record; no key is read.
    slots_[at] = slot;
  }
}
