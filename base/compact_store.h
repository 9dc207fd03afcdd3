// Building blocks for tables of many short records (the file list, the digest
// cache): text bytes kept in large blocks at stable addresses, and an open
// addressing table from a key's hash to record numbers.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

// Keeps the bytes of many short texts at stable addresses, in blocks, until
// the arena is destroyed.
class TextArena {
 public:
  std::string_view Store(std::string_view text);

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t used_ = 0;      // bytes used in the last block
  size_t capacity_ = 0;  // size of the last block
};

// FNV-1a over a key's units (bytes as unsigned values).
template <typename Unit>
uint32_t KeyHash(std::basic_string_view<Unit> key) {
  uint32_t hash = 2166136261u;
  for (Unit unit : key) {
    hash ^= static_cast<uint32_t>(static_cast<std::make_unsigned_t<Unit>>(unit));
    hash *= 16777619u;
  }
  return hash;
}

// Record numbers by the hash of their key; the caller compares the keys.
class HashSlots {
 public:
  // The number of the record with this hash that isSame accepts, or -1.
  template <typename IsSame>
  int64_t Find(uint32_t hash, const IsSame& isSame) const {
    if (slots_.empty()) return -1;
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
      const Slot& slot = slots_[at];
      if (slot.recordPlusOne == 0) return -1;
      if (slot.hash == hash && isSame(slot.recordPlusOne - 1)) return slot.recordPlusOne - 1;
    }
  }
  // Points the key's slot at the record: the slot of the record that isSame
  // accepts when there is one (it is replaced), else a new one.
  template <typename IsSame>
  void Put(uint32_t hash, uint32_t record, const IsSame& isSame) {
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
      Slot& slot = slots_[at];
      if (slot.recordPlusOne == 0) {
        slot = Slot{hash, record + 1};
        ++count_;
        return;
      }
      if (slot.hash == hash && isSame(slot.recordPlusOne - 1)) {
        slot.recordPlusOne = record + 1;
        return;
      }
    }
  }
  // Room for this many keys without growing.
  void Reserve(size_t keys);
  size_t size() const { return count_; }
  void clear();

 private:
  struct Slot {
    uint32_t hash = 0;
    uint32_t recordPlusOne = 0;  // 0: free
  };
  void Resize(size_t capacity);
  void Grow() { Resize(slots_.empty() ? 16 : slots_.size() * 2); }

  std::vector<Slot> slots_;  // a power of two, at most half full
  size_t count_ = 0;
};
