#include "update/list/zchunk_index.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "update/list/chunk_index.h"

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
  std::string out = "VZCHUNK1";
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((count >> (8 * i)) & 0xff));
  return out;
}

// LEB128 of stored length * 2 + raw.
std::string Entry(uint64_t length, bool raw) {
  uint64_t v = length * 2 + (raw ? 1 : 0);
  std::string out;
  do {
    uint8_t byte = v & 0x7f;
    v >>= 7;
    out.push_back(static_cast<char>(byte | (v ? 0x80 : 0)));
  } while (v);
  return out;
}

std::string Deflated(const std::string& data) {
  uLongf size = compressBound(data.size());
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(&out[0]), &size,
            reinterpret_cast<const Bytef*>(data.data()), data.size(), 6);
  out.resize(size);
  return out;
}

TEST(ZChunkIndex, ReadsOnlyIndexesThatFitTheChunks) {
  const ChunkIndex chunks = ChunksOf({4096, 300, 20000});
  const std::string good = Header(3) + Entry(1000, false) + Entry(300, true) + Entry(19999, false);
  struct Case {
    const char* name;
    std::string bytes;
    bool accepted;
  } cases[] = {
      {"good", good, true},
      {"truncated in an entry", good.substr(0, good.size() - 1), false},
      {"truncated in the header", good.substr(0, 12), false},
      {"a byte after the last entry", good + std::string(1, '\0'), false},
      {"another magic", "VZCHUNK2" + good.substr(8), false},
      {"fewer chunks than the index", Header(2) + Entry(1000, false) + Entry(300, true), false},
      {"more chunks than the index", Header(4) + good.substr(16) + Entry(5, false), false},
      {"a stored length of 0", Header(3) + Entry(0, false) + Entry(300, true) + Entry(5, false),
       false},
      {"a raw chunk shorter than its chunk",
       Header(3) + Entry(1000, false) + Entry(299, true) + Entry(5, false), false},
      {"a compressed chunk as long as its chunk",
       Header(3) + Entry(4096, false) + Entry(300, true) + Entry(5, false), false},
      {"a compressed chunk longer than its chunk",
       Header(3) + Entry(1000, false) + Entry(301, false) + Entry(5, false), false},
      {"an entry of more than five bytes",
       Header(3) + "\x80\x80\x80\x80\x80\x01" + Entry(300, true) + Entry(5, false), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZChunkIndex index;
    EXPECT_EQ(ParseZChunkIndex(c.bytes, chunks, &index), c.accepted);
    if (c.accepted) {
      ASSERT_EQ(index.chunks.size(), 3u);
      EXPECT_EQ(index.objectSize, 1000 + 300 + 19999);
      EXPECT_TRUE(index.chunks[1].raw);
      EXPECT_FALSE(index.chunks[2].raw);
      EXPECT_EQ(ZChunkIndexBytes(index), c.bytes);
    }
  }
}

TEST(ZChunkIndex, RestoresExactlyTheChunksLength) {
  const std::string text(5000, 'a');
  const std::string packed = Deflated(text);
  std::string twoStreams = packed + packed;
  std::string badChecksum = packed;
  badChecksum.back() ^= 1;
  struct Case {
    const char* name;
    std::string stored;
    StoredChunk form;
    uint32_t length;
    bool restored;
  } cases[] = {
      {"a stream of its length", packed, {static_cast<uint32_t>(packed.size()), false}, 5000, true},
      {"a stream that gives more", packed, {static_cast<uint32_t>(packed.size()), false}, 4999,
       false},
      {"a stream that gives less", packed, {static_cast<uint32_t>(packed.size()), false}, 5001,
       false},
      {"a stream cut short", packed.substr(0, packed.size() - 3),
       {static_cast<uint32_t>(packed.size() - 3), false}, 5000, false},
      {"bytes after the stream's end", twoStreams, {static_cast<uint32_t>(twoStreams.size()), false},
       5000, false},
      {"a bad checksum", badChecksum, {static_cast<uint32_t>(packed.size()), false}, 5000, false},
      {"not a stream", std::string(40, 'x'), {40, false}, 5000, false},
      {"stored bytes of another length than listed", packed,
       {static_cast<uint32_t>(packed.size() + 1), false}, 5000, false},
      {"a raw chunk", text, {5000, true}, 5000, true},
      {"a raw chunk of another length", text, {5000, true}, 4000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = "before";
    const bool restored =
        RestoreChunk(reinterpret_cast<const uint8_t*>(c.stored.data()), c.stored.size(), c.form,
                     c.length, &out);
    EXPECT_EQ(restored, c.restored);
    // Nothing of a chunk that does not restore is kept, and nothing past its length.
    EXPECT_EQ(out, restored ? "before" + text : "before");
  }
}

}  // namespace
