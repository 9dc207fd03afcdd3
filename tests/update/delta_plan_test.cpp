#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update/chunk_index.h"
#include "update/delta_download.h"

namespace {

// Chunks named by a letter: its length is 1000 + the letter, its digest the
// letter, so that equal letters are equal chunks. '*' is a chunk whose length
// and two digest bytes equal those of 'a' although its content differs (what a
// short digest cannot tell apart).
ChunkRecord Named(char name) {
  ChunkRecord c;
  char as = name == '*' ? 'a' : name;
  c.length = 1000 + static_cast<uint32_t>(as);
  c.digest[0] = static_cast<uint8_t>(as);
  c.digest[1] = 7;
  c.digest[2] = name == '*' ? 1 : 0;  // beyond the two digest bytes that count
  return c;
}

std::vector<ChunkRecord> Chunks(const std::string& names) {
  std::vector<ChunkRecord> chunks;
  for (char n : names) chunks.push_back(Named(n));
  return chunks;
}

// The plan as text: "=" for a piece copied from the old copy, "+" for a fetched
// one, each followed by its chunk count; old offsets in chunks of the old text.
std::string Plan(const std::string& fresh, const std::string& old) {
  ChunkIndex index;
  index.params = DefaultChunkParams();
  index.chunks = Chunks(fresh);
  std::vector<ChunkRecord> oldChunks = Chunks(old);
  std::vector<int64_t> oldStarts;
  int64_t at = 0;
  for (const ChunkRecord& c : oldChunks) {
    oldStarts.push_back(at);
    at += c.length;
  }
  std::string text;
  int64_t offset = 0;
  size_t next = 0;  // first new chunk of the piece
  for (const DeltaPiece& piece : PlanDeltaPieces(index, oldChunks)) {
    EXPECT_EQ(piece.offset, offset);
    size_t count = 0;
    for (int64_t length = 0; length < piece.length; ++count)
      length += index.chunks[next + count].length;
    if (piece.oldOffset < 0) {
      text += "+" + std::to_string(count);
    } else {
      size_t from = 0;
      while (from < oldStarts.size() && oldStarts[from] != piece.oldOffset) ++from;
      text += "=" + std::to_string(count) + "@" + std::to_string(from);
    }
    next += count;
    offset += piece.length;
  }
  return text;
}

TEST(DeltaPlanTest, ReusesConfirmedChunksAndJoinsRuns) {
  struct Case {
    const char* name;
    const char* fresh;
    const char* old;
    const char* plan;
  } cases[] = {
      {"unchanged", "abcdef", "abcdef", "=6@0"},
      {"edit in the middle", "abcXef", "abcdef", "=3@0+1=2@4"},
      {"insertion", "abcXYdef", "abcdef", "=3@0+2=3@3"},
      {"removal", "abef", "abcdef", "=2@0=2@4"},
      {"edit at the start", "Xbcdef", "abcdef", "+1=5@1"},
      {"edit at the end", "abcdeX", "abcdef", "=5@0+1"},
      {"moved block", "defabc", "abcdef", "=3@3=3@0"},
      {"everything new", "XYZ", "abcdef", "+3"},
      // A lone match between two changes has no matching neighbour: fetched.
      {"lone match", "XcY", "abcdef", "+3"},
      // A chunk that only looks like 'a' (same length and kept digest bytes)
      // is not taken for it, as its neighbours differ.
      {"look-alike", "X*Y", "abcdef", "+3"},
      // Repeated chunks: the stretch after the last match is preferred.
      {"repeats", "aaaa", "aaaa", "=4@0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Plan(c.fresh, c.old), c.plan) << c.name;
}

}  // namespace
