/*
 * Checks that texts stored in an arena stay readable as more are added, and that a hash table of
 * record numbers finds, replaces and clears keys. The table is handed a hash and a comparison,
 * while the keys themselves live in the test's own vector.
 */
#include "base/compact_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(TextArenaTest, EveryStoredTextStaysWhereItWasAcrossBlocks) {
  TextArena arena;
  std::vector<std::string> texts;
  std::vector<std::string_view> stored;
  // Short texts that fill several blocks, one longer than a block, an empty one.
  for (int i = 0; i < 20000; ++i) texts.push_back("text " + std::to_string(i));
  texts.insert(texts.begin() + 7000, std::string(200000, 'x'));
  texts.push_back("");
  for (const std::string& text : texts) stored.push_back(arena.Store(text));
  // Comparing after the last store exposes a view whose text has moved meanwhile.
  for (size_t i = 0; i < texts.size(); ++i) ASSERT_EQ(stored[i], texts[i]) << i;
}

TEST(HashSlotsTest, FindsEachKeyAcrossGrowthAndReplacesOnPut) {
  std::vector<std::string> keys;
  HashSlots slots;
  auto put = [&](const std::string& key) {
    keys.push_back(key);
    // Appended before Put, so the new record number is already valid when the comparison looks it
    // up.
    const std::string& added = keys.back();
    slots.Put(KeyHash<char>(added), static_cast<uint32_t>(keys.size() - 1),
              [&](uint32_t record) { return keys[record] == added; });
  };
  auto find = [&](const std::string& key) {
    return slots.Find(KeyHash<char>(std::string_view(key)),
                      [&](uint32_t record) { return keys[record] == key; });
  };
  for (int i = 0; i < 1000; ++i) put("k" + std::to_string(i));
  put("k5");  // the later record takes the key's slot
  // The second k5 is record 1000 but replaces record 5, so the size does not grow.
  EXPECT_EQ(slots.size(), 1000u);
  EXPECT_EQ(find("k5"), 1000);
  EXPECT_EQ(find("k999"), 999);
  EXPECT_EQ(find("k1000"), -1);
  slots.clear();
  EXPECT_EQ(find("k1"), -1);
}

}  // namespace
