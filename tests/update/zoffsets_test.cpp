#include "update/list/zoffsets.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "net/inflate_stage.h"
#include "update/list/chunk_index.h"
#include "update/list/zchunk_index.h"

namespace {

ChunkIndex ChunksOf(std::vector<uint32_t> lengths) {
  ChunkIndex index;
  for (uint32_t length : lengths) {
    ChunkRecord record;
    record.length = length;
    index.chunks.push_back(record);
    index.contentSize += length;
  }
  return index;
}

std::string Header(uint64_t count) {
  std::string out = "VZOFFS01";
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((count >> (8 * i)) & 0xff));
  return out;
}

std::string Leb(uint64_t v) {
  std::string out;
  do {
    uint8_t byte = v & 0x7f;
    v >>= 7;
    out.push_back(static_cast<char>(byte | (v ? 0x80 : 0)));
  } while (v);
  return out;
}

TEST(ZOffsets, ReadsOnlyOffsetsThatFillTheObject) {
  const ChunkIndex chunks = ChunksOf({4096, 300, 20000});
  // A .z of 2 + 1000 + 40 + 5000 + 4 bytes.
  const int64_t object = 2 + 1000 + 40 + 5000 + 4;
  const std::string good = Header(3) + Leb(1000) + Leb(40) + Leb(5000);
  struct Case {
    const char* name;
    std::string bytes;
    int64_t object;
    bool accepted;
  } cases[] = {
      {"good", good, object, true},
      {"as the writer makes them", ZOffsetsBytes({1002, 1042, 6042}), object, true},
      {"the last chunk past the object", good, object - 1, false},
      {"a chunk past the object", Header(3) + Leb(7000) + Leb(40) + Leb(5000), object, false},
      {"the chunks end before the object's trailer", good, object + 1, false},
      {"a chunk of no bytes: offsets not increasing",
       Header(3) + Leb(1040) + Leb(0) + Leb(5000), object, false},
      {"offsets that go back", ZOffsetsBytes({1002, 900, 6042}), object, false},
      {"fewer chunks than the index", Header(2) + Leb(1040) + Leb(5000), object, false},
      {"more chunks than the index", Header(4) + good.substr(16) + Leb(1), object + 1, false},
      {"truncated in an entry", good.substr(0, good.size() - 1), object, false},
      {"a byte after the last entry", good + std::string(1, '\0'), object, false},
      {"another magic", "VZOFFS02" + good.substr(8), object, false},
      {"an entry of more than five bytes",
       Header(3) + "\x80\x80\x80\x80\x80\x01" + Leb(40) + Leb(5000), object, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZChunkIndex offsets;
    ASSERT_EQ(ParseZOffsets(c.bytes, chunks, c.object, &offsets), c.accepted);
    if (!c.accepted) continue;
    ASSERT_EQ(offsets.chunks.size(), 3u);
    EXPECT_EQ(offsets.chunks[0].length, 1000u);
    EXPECT_EQ(offsets.chunks[2].length, 5000u);
    EXPECT_FALSE(offsets.chunks[1].raw);
    EXPECT_EQ(offsets.objectSize, object - 6);
  }
}

std::string Text(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"wall ", "door ", "torch ", "key ", "7 ", "\n"};
  std::mt19937 random(seed);
  std::string out;
  while (out.size() < size) out += kWords[random() % 6];
  out.resize(size);
  return out;
}

// A raw deflate of content with a sync point after split bytes; the offset
// of that point goes to *at.
std::string DeflateWithSyncPoint(const std::string& content, size_t split, size_t* at) {
  z_stream z;
  std::memset(&z, 0, sizeof z);
  deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(content.size() + 1024, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  z.avail_in = static_cast<uInt>(split);
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_SYNC_FLUSH);
  *at = out.size() - z.avail_out;
  z.avail_in = static_cast<uInt>(content.size() - split);
  deflate(&z, Z_FINISH);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

// A run taken from a sync point inflates only with the content before it as
// its dictionary; without it, or with other bytes, it gives no content or
// other content.
TEST(ZOffsets, ARunInflatesPrimedWithTheContentBeforeIt) {
  const std::string content = Text(200000, 1);
  const size_t split = 120000;
  size_t at = 0;
  const std::string stream = DeflateWithSyncPoint(content, split, &at);
  const std::string run = stream.substr(at);
  const std::string before = content.substr(0, split);
  struct Case {
    const char* name;
    std::string dictionary;
    bool restores;
  } cases[] = {
      {"the 32 KiB before it", before.substr(split - 32768), true},
      {"everything before it (only the last 32 KiB count)", before, true},
      {"no dictionary", "", false},
      {"another text's 32 KiB", Text(32768, 2), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InflateStage inflate(reinterpret_cast<const uint8_t*>(c.dictionary.data()),
                         c.dictionary.size());
    std::string made;
    const InflateStage::Outcome outcome =
        inflate.Push(reinterpret_cast<const uint8_t*>(run.data()), run.size(),
                     static_cast<int64_t>(content.size() - split), [&](const uint8_t* d, size_t n) {
                       made.append(reinterpret_cast<const char*>(d), n);
                       return true;
                     });
    const bool restored = outcome == InflateStage::Outcome::Ended && made == content.substr(split);
    EXPECT_EQ(restored, c.restores);
  }
  // The stream up to the sync point alone: every byte before it comes out, and the stream
  // goes on, as each chunk of a run needs.
  InflateStage inflate(nullptr, 0);
  std::string made;
  EXPECT_EQ(inflate.Push(reinterpret_cast<const uint8_t*>(stream.data()), at,
                         static_cast<int64_t>(split), [&](const uint8_t* d, size_t n) {
                           made.append(reinterpret_cast<const char*>(d), n);
                           return true;
                         }),
            InflateStage::Outcome::More);
  EXPECT_TRUE(made == before);
}

}  // namespace
