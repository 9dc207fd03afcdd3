/*
 * Tests content-defined chunking and the binary index that lists the chunks. Cut is the reference:
 * it feeds bytes through a Chunker in pieces of a chosen size, and the tests compare its lists
 * across feed sizes, after edits and with the threaded ChunkFile. The index tests then serialize
 * such lists with ChunkIndexBytes and parse them back, or damage the bytes and expect
 * ParseChunkIndex to refuse. The input comes from fixed seeds, so the cuts are the same in every
 * run.
 */
#include "update/delta/chunker.h"
#include "update/list/chunk_index.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/temp_game_folder.h"

namespace {

// mt19937 gives the same sequence for a seed on every platform, and only the low byte of each
// number is used. A size of 0 gives an empty vector.
std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(size);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

// feedSize must not be 0, or the loop would never advance. Empty input skips Feed and goes
// straight to Finish.
std::vector<ChunkRecord> Cut(const std::vector<uint8_t>& bytes, size_t feedSize,
                             const ChunkParams& params = DefaultChunkParams()) {
  Chunker chunker(params);
  std::vector<ChunkRecord> chunks;
  for (size_t at = 0; at < bytes.size(); at += feedSize)
    chunker.Feed(bytes.data() + at, std::min(feedSize, bytes.size() - at), &chunks);
  // Feed can hold back bytes whose chunk has not ended yet; without Finish the last chunk would be
  // missing.
  chunker.Finish(&chunks);
  return chunks;
}

// Compares the full digest width, not the shorter one an index may keep, so two lists match only
// if the chunks agree in order, length and whole digest.
bool SameLists(const std::vector<ChunkRecord>& a, const std::vector<ChunkRecord>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!SameChunk(a[i], b[i], kMaxChunkDigestBytes)) return false;
  }
  return true;
}

// How many of b's chunks a has too (length and digest).
size_t Shared(const std::vector<ChunkRecord>& a, const std::vector<ChunkRecord>& b) {
  // Position is ignored and each chunk of b counts once, even if several in a match it. The
  // arguments are not interchangeable when a list holds repeated chunks.
  size_t shared = 0;
  for (const ChunkRecord& x : b) {
    for (const ChunkRecord& y : a) {
      if (SameChunk(x, y, kMaxChunkDigestBytes)) {
        ++shared;
        break;
      }
    }
  }
  return shared;
}

TEST(ChunkerTest, CutsTheSameWhateverTheFeedSizesAndWithinTheLimits) {
  const ChunkParams params = DefaultChunkParams();
  std::vector<uint8_t> bytes = RandomBytes(300000, 7);
  std::vector<ChunkRecord> whole = Cut(bytes, bytes.size());
  EXPECT_TRUE(SameLists(whole, Cut(bytes, 1)));
  EXPECT_TRUE(SameLists(whole, Cut(bytes, 4095)));
  uint64_t total = 0;
  for (size_t i = 0; i < whole.size(); ++i) {
    total += whole[i].length;
    EXPECT_LE(whole[i].length, params.maxSize);
    // The last chunk is exempt from the minimum, since it is simply what remains when the data
    // ends.
    if (i + 1 < whole.size()) {
      EXPECT_GE(whole[i].length, params.minSize);
    }
  }
  EXPECT_EQ(total, bytes.size());
  // Near the normal size on average.
  double average = static_cast<double>(bytes.size()) / whole.size();
  EXPECT_GT(average, params.normalSize * 0.7);
  EXPECT_LT(average, params.normalSize * 1.6);

  // A file of one repeated byte is cut at the maximum size.
  std::vector<uint8_t> zeros(100000, 0);
  std::vector<ChunkRecord> flat = Cut(zeros, 65536);
  // The division rounds up to count the short chunk at the end: with a maximum of 16384, 100000
  // bytes make six full chunks and a seventh of 1696.
  ASSERT_EQ(flat.size(), (zeros.size() + params.maxSize - 1) / params.maxSize);
  EXPECT_EQ(flat[0].length, params.maxSize);
}

TEST(ChunkerTest, AnEditMovesOnlyTheChunksAroundIt) {
  std::vector<uint8_t> old = RandomBytes(400000, 11);
  struct Case {
    const char* name;
    // The removal happens first and the insertion at the same place, so equal numbers overwrite
    // and keep the file's length: at 399900, 100 bytes are replaced up to the very end of 400000.
    size_t at, removed, inserted;
  } cases[] = {
      {"insertion", 200000, 0, 3000},
      {"removal", 100000, 5000, 0},
      {"overwrite at the start", 0, 100, 100},
      {"overwrite at the end", 399900, 100, 100},
  };
  std::vector<ChunkRecord> before = Cut(old, 65536);
  for (const Case& c : cases) {
    std::vector<uint8_t> edited = old;
    std::vector<uint8_t> fresh = RandomBytes(c.inserted, 99);
    edited.erase(edited.begin() + c.at, edited.begin() + c.at + c.removed);
    edited.insert(edited.begin() + c.at, fresh.begin(), fresh.end());
    std::vector<ChunkRecord> after = Cut(edited, 65536);
    // At most four chunks of the edited file may be new. The 4 is added on the left because the
    // sizes are unsigned and a subtraction could wrap around.
    EXPECT_GE(Shared(before, after) + 4, after.size()) << c.name;
  }
}

// A large file is cut in pieces on several threads; the chunks are those of
// one pass from the start, also where the pieces' own cuts only meet late.
TEST(ChunkerTest, LargeFilesAreCutAsInOnePass) {
  TempGameFolder folder;
  struct Case {
    const char* name;
    // In the second row the random bytes begin at 16 MiB + 5 and fill the rest of the 40 MiB.
    // Zeros are cut only at the maximum size, so a piece that starts inside them at another offset
    // stays out of step until the random data begins.
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"random", RandomBytes(41 << 20, 21)},
      {"zeros then random", [] {
         std::vector<uint8_t> bytes(40 << 20, 0);
         std::vector<uint8_t> tail = RandomBytes((24 << 20) - 5, 22);
         std::copy(tail.begin(), tail.end(), bytes.begin() + (16 << 20) + 5);
         return bytes;
       }()},
  };
  for (const Case& c : cases) {
    folder.Write("big.bin", std::string(c.bytes.begin(), c.bytes.end()));
    std::vector<ChunkRecord> chunks;
    int64_t size = 0;
    ASSERT_TRUE(ChunkFile(GameFolder + u"big.bin", DefaultChunkParams(), &chunks, &size)) << c.name;
    EXPECT_EQ(size, static_cast<int64_t>(c.bytes.size())) << c.name;
    // The feed size of 1 MiB is arbitrary, as the first test shows that it does not affect the
    // cuts.
    EXPECT_TRUE(SameLists(chunks, Cut(c.bytes, 1 << 20))) << c.name;
  }
}

TEST(ChunkIndexTest, ReadsBackWhatItWrites) {
  ChunkIndex index;
  index.params = DefaultChunkParams();
  std::vector<uint8_t> bytes = RandomBytes(50000, 3);
  index.chunks = Cut(bytes, 1000);
  index.contentSize = static_cast<int64_t>(bytes.size());
  std::string written = ChunkIndexBytes(index);
  // The limit is computed from the content size alone, so it can be known before an index is read;
  // a real index has to fit under it.
  EXPECT_LE(written.size(), ChunkIndexLimit(index.contentSize));

  ChunkIndex read;
  ASSERT_TRUE(ParseChunkIndex(written, index.contentSize, &read));
  EXPECT_EQ(read.params.minSize, index.params.minSize);
  EXPECT_EQ(read.params.gearSeed, index.params.gearSeed);
  EXPECT_EQ(read.contentSize, index.contentSize);
  ASSERT_EQ(read.chunks.size(), index.chunks.size());
  for (size_t i = 0; i < read.chunks.size(); ++i)
    EXPECT_TRUE(SameChunk(read.chunks[i], index.chunks[i], index.params.digestBytes));

  // An empty content has no chunks.
  ChunkIndex empty;
  empty.params = DefaultChunkParams();
  // read still holds the chunks of the parse above, so this also shows that a parse replaces the
  // old list instead of adding to it.
  ASSERT_TRUE(ParseChunkIndex(ChunkIndexBytes(empty), 0, &read));
  EXPECT_TRUE(read.chunks.empty());
}

TEST(ChunkIndexTest, RefusesIndexesOfAnotherForm) {
  ChunkIndex index;
  index.params = DefaultChunkParams();
  index.chunks = Cut(RandomBytes(20000, 5), 20000);
  index.contentSize = 20000;
  const std::string good = ChunkIndexBytes(index);
  // Works on a copy, so each row damages the good index in exactly one byte.
  auto with = [&](size_t at, uint8_t value) {
    std::string bytes = good;
    bytes[at] = static_cast<char>(value);
    return bytes;
  };
  // Goes through the writer, so the layout stays whole and only the parameter values are off. The
  // chunks remain those cut with the default parameters.
  auto params = [&](uint32_t min, uint32_t normal, uint32_t max, uint8_t level, uint8_t digest) {
    ChunkIndex changed = index;
    changed.params.minSize = min;
    changed.params.normalSize = normal;
    changed.params.maxSize = max;
    changed.params.level = level;
    changed.params.digestBytes = digest;
    return ChunkIndexBytes(changed);
  };
  // A header that counts far more chunks than its bytes can hold, for a
  // content large enough that the count passes the content size's bound.
  constexpr int64_t kHugeSize = int64_t{1} << 50;
  ChunkIndex huge;
  huge.params = DefaultChunkParams();
  huge.contentSize = kHugeSize;
  std::string hugeCount = ChunkIndexBytes(huge);
  // Writes the count 2^40 little-endian over bytes 40 to 47: i = 5 gives 1, the other seven give
  // 0. The content of 2^50 bytes leaves 1024 bytes for each counted chunk, so the refusal must
  // come from the bytes that are there, before room for so many records is set aside.
  for (int i = 0; i < 8; ++i) hugeCount[40 + i] = static_cast<char>((uint64_t{1} << 40) >> (8 * i));
  struct Case {
    const char* name;
    std::string bytes;
    int64_t size;
  } cases[] = {
      {"more chunks counted than its bytes hold", hugeCount, kHugeSize},
      {"another content size", good, 20001},
      {"cut short", good.substr(0, good.size() - 1), 20000},
      {"a byte too many", good + "x", 20000},
      {"header only", good.substr(0, 48), 20000},
      {"wrong magic", with(0, 'X'), 20000},
      {"reserved byte set", with(22, 1), 20000},
      {"one chunk more counted", with(40, static_cast<uint8_t>(good[40] + 1)), 20000},
      {"minimum below what is accepted", params(512, 4096, 16384, 2, 2), 20000},
      {"normal size no power of two", params(1024, 5000, 16384, 2, 2), 20000},
      {"maximum below normal", params(1024, 4096, 2048, 2, 2), 20000},
      {"maximum too large", params(1024, 4096, 2u << 20, 2, 2), 20000},
      {"digest too narrow", params(1024, 4096, 16384, 2, 1), 20000},
      {"digest too wide", params(1024, 4096, 16384, 2, 9), 20000},
      {"level too high", params(1024, 4096, 16384, 5, 2), 20000},
      {"empty", "", 20000},
  };
  for (const Case& c : cases) {
    ChunkIndex read;
    EXPECT_FALSE(ParseChunkIndex(c.bytes, c.size, &read)) << c.name;
  }
  // A chunk length outside the limits.
  ChunkIndex tooShort = index;
  // Shrinks the first chunk to one byte under the minimum and gives the difference to the second,
  // so the lengths still add up to 20000 and the sum cannot be the reason for refusal. With a
  // minimum of 1024, a first chunk of 4000 would give up 2977 and keep 1023.
  const uint32_t moved = tooShort.chunks[0].length - (tooShort.params.minSize - 1);
  tooShort.chunks[0].length -= moved;
  tooShort.chunks[1].length += moved;
  ChunkIndex read;
  EXPECT_FALSE(ParseChunkIndex(ChunkIndexBytes(tooShort), 20000, &read));
}

}  // namespace
