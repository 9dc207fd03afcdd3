/*
 * Checks the store step that turns a file into one zlib object, or into nothing when packing does
 * not pay or the input is not what the caller described. Inputs come from seeded generators and go
 * to disk through a TempGameFolder; the result is read back and inflated by zlib itself, so the
 * store is not judged by its own check alone. The last test also takes the chunk ends the store
 * reports, passes them through the offsets format and inflates chunk after chunk. The objects
 * share one name, so a case removes its own before the next one runs.
 */
#include "tools/publish/compress_store.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>

#include "common/temp_game_folder.h"
#include "core/process_values.h"
#include "net/inflate_stage.h"
#include "net/sha256.h"
#include "update/list/chunk_index.h"
#include "update/list/zchunk_index.h"
#include "update/list/zoffsets.h"

namespace {

std::string Digest(const std::string& data) {
  Sha256Hasher hasher;
  hasher.Feed(data.data(), data.size());
  return hasher.FinishHex();
}

// Text-like bytes: words drawn from a small set, so that deflate saves most.
std::string Compressible(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"map ", "tile ", "sprite ", "shader ", "sound ", "12 ", "\n"};
  std::mt19937 random(seed);
  std::string out;
  while (out.size() < size) out += kWords[random() % 7];
  // The loop ends on a whole word, so out may be a few bytes too long: at size 10, "sprite " and
  // "shader " make 14, cut back to 10.
  out.resize(size);
  return out;
}

// Bytes that deflate cannot shrink, the same ones on every run for the same seed.
std::string Random(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(random());
  return out;
}

std::string Inflate(const std::string& stream, size_t size) {
  // One byte more than expected: a stream that yields size + 1 bytes comes back too long and fails
  // the caller's comparison, and one that yields still more does not fit, which uncompress reports
  // as an error.
  std::string out(size + 1, '\0');
  uLongf made = static_cast<uLongf>(out.size());
  if (uncompress(reinterpret_cast<Bytef*>(out.data()), &made,
                 reinterpret_cast<const Bytef*>(stream.data()), stream.size()) != Z_OK)
    return "not a zlib stream";
  out.resize(made);
  return out;
}

// Small contents are one stream; from 8 MiB on the content is deflated in
// blocks on several cores, which must still be one zlib stream of it.
TEST(CompressStore, CompressedObjectsAreOneZlibStreamOfTheContent) {
  // The sizes fall on both sides of the 8 MiB limit: 300 KiB is one stream, 9 MiB + 12345 bytes
  // leaves a short last block, 16 MiB leaves none.
  struct Case {
    const char* name;
    std::string content;
    bool stored;
  } cases[] = {
      {"small and compressible", Compressible(300 * 1024, 1), true},
      {"large, with a tail past the last whole block", Compressible((9 << 20) + 12345, 2), true},
      {"large, exactly whole blocks", Compressible(16 << 20, 3), true},
      {"large and random from the start: given up", Random(9 << 20, 4), false},
      {"large, random after a compressible first MiB: the whole still saves",
       Compressible(1 << 20, 5) + Random(8 << 20, 6), true},
  };
  TempGameFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    folder.Write("content", c.content);
    // Starts at -1, so that the 0 expected for a content given up can only come from the call.
    int64_t stored = -1;
    const std::string problem =
        StoreCompressedCopy(GameFolder + u"content", GameFolder + u"content.z",
                            static_cast<int64_t>(c.content.size()), Digest(c.content), &stored);
    // Giving up is no problem either: the message is empty then too, and only the 0 in stored and
    // the absent object tell it from success.
    EXPECT_EQ(problem, "");
    EXPECT_EQ(folder.Exists("content.z"), c.stored);
    EXPECT_FALSE(folder.Exists("content.z.publish-tmp"));
    if (!c.stored) {
      EXPECT_EQ(stored, 0);
      continue;
    }
    const std::string object = folder.Read("content.z");
    EXPECT_EQ(stored, static_cast<int64_t>(object.size()));
    // Compared inside EXPECT_TRUE, since EXPECT_EQ would print megabytes of content on a failure.
    EXPECT_TRUE(Inflate(object, c.content.size()) == c.content);
    EXPECT_EQ(CheckCompressedObject(GameFolder + u"content.z",
                                    static_cast<int64_t>(c.content.size()), Digest(c.content)),
              "");
    // A leftover object would break a later case that expects none, such as the random content
    // after the 16 MiB one.
    std::filesystem::remove(folder.Path("content.z"));
  }
}

// Both ways of packing must notice a source that differs from its description: 200 KiB goes as one
// stream, 9 MiB in blocks. The first call gives the right size with another digest, the second the
// right digest with a size one byte short; neither may leave an object or its temporary file.
TEST(CompressStore, AContentThatIsNotTheOneExpectedLeavesNoObject) {
  TempGameFolder folder;
  for (size_t size : {size_t{200} * 1024, size_t{9} << 20}) {
    SCOPED_TRACE(size);
    const std::string content = Compressible(size, 7);
    folder.Write("content", content);
    int64_t stored = -1;
    const std::string other = Digest(content + "x");
    EXPECT_EQ(StoreCompressedCopy(GameFolder + u"content", GameFolder + u"content.z",
                                  static_cast<int64_t>(size), other, &stored),
              "it changed while it was being packed");
    EXPECT_EQ(StoreCompressedCopy(GameFolder + u"content", GameFolder + u"content.z",
                                  static_cast<int64_t>(size) - 1, Digest(content), &stored),
              "it changed while it was being packed");
    EXPECT_FALSE(folder.Exists("content.z"));
    EXPECT_FALSE(folder.Exists("content.z.publish-tmp"));
  }
}

// Chunk lengths that cut size bytes into pieces of about step bytes, with
// ends at the given places among them.
std::vector<uint32_t> Cuts(size_t size, size_t step, std::vector<size_t> ends) {
  // Example: Cuts(10, 4, {1}) collects the ends 1, 4, 8 and 10 and returns the lengths 1, 3, 4 and
  // 2. The given ends must stay within size, or the lengths add up to more than it.
  for (size_t at = step; at < size; at += step) ends.push_back(at);
  ends.push_back(size);
  std::sort(ends.begin(), ends.end());
  // A given end may also be a multiple of step, as 1 << 20 is of 4096; kept twice it would make a
  // chunk of length 0. unique drops only equal neighbours, hence the sort before it.
  ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
  std::vector<uint32_t> lengths;
  size_t from = 0;
  for (size_t end : ends) {
    lengths.push_back(static_cast<uint32_t>(end - from));
    from = end;
  }
  return lengths;
}

// With the chunks' lengths the object is still one zlib stream of the content,
// and each chunk, taken from its offset, inflates alone primed with the 32 KiB
// before it: in one stream and in blocks, with ends on a block's edge, at a
// batch's end and one byte from the content's end.
TEST(CompressStore, EachChunkInflatesAloneFromItsOffset) {
  // In the second case the multiples of 5000 stop at 200000, so the ends 204799 and 204800 leave a
  // chunk of 4799 bytes and one of a single byte.
  struct Case {
    const char* name;
    std::string content;
    std::vector<uint32_t> chunks;
  } cases[] = {
      {"one stream", Compressible(300 * 1024, 11), Cuts(300 * 1024, 4000, {1, 65536})},
      {"one stream, the last chunk one byte", Compressible(200 * 1024, 12),
       Cuts(200 * 1024, 5000, {200 * 1024 - 1})},
      {"blocks, ends on their edges", Compressible((9 << 20) + 777, 13),
       Cuts((9 << 20) + 777, 4096, {1 << 20, 2 << 20, (1 << 20) + 1})},
      {"blocks, random after the first MiB", Compressible(1 << 20, 14) + Random(8 << 20, 15),
       Cuts(9 << 20, 16384, {})},
  };
  TempGameFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    folder.Write("content", c.content);
    int64_t stored = -1;
    std::vector<int64_t> ends;
    ASSERT_EQ(StoreCompressedCopy(GameFolder + u"content", GameFolder + u"content.z",
                                  static_cast<int64_t>(c.content.size()), Digest(c.content),
                                  &stored, {.chunks = &c.chunks, .chunkEnds = &ends}),
              "");
    const std::string object = folder.Read("content.z");
    ASSERT_EQ(stored, static_cast<int64_t>(object.size()));
    EXPECT_TRUE(Inflate(object, c.content.size()) == c.content);
    ChunkIndex index;
    for (uint32_t length : c.chunks) index.chunks.push_back({length, {}});
    ZChunkIndex offsets;
    // The ends go through their written form and back, which gives the compressed length of each
    // chunk.
    ASSERT_TRUE(ParseZOffsets(ZOffsetsBytes(ends), index, stored, &offsets));
    // from runs through the compressed object, content through the plain bytes. The first chunk's
    // data starts behind the zlib header, which the inflater is not given.
    size_t from = kZlibHeaderBytes, content = 0;
    for (size_t i = 0; i < c.chunks.size(); ++i) {
      // Deflate refers back at most 32 KiB, and near the start there is less: 0 bytes for the
      // first chunk, 1 for the second when the first is one byte long. So the pointer below never
      // falls before the content.
      const size_t window = std::min<size_t>(content, 32768);
      InflateStage inflate(reinterpret_cast<const uint8_t*>(c.content.data()) + content - window,
                           window);
      std::string made;
      const InflateStage::Outcome outcome = inflate.Push(
          reinterpret_cast<const uint8_t*>(object.data()) + from, offsets.chunks[i].length,
          c.chunks[i], [&](const uint8_t* d, size_t n) {
            made.append(reinterpret_cast<const char*>(d), n);
            return true;
          });
      // Only the last chunk holds the end of the stream; after each earlier one the inflater must
      // still expect more.
      ASSERT_EQ(outcome, i + 1 == c.chunks.size() ? InflateStage::Outcome::Ended
                                                   : InflateStage::Outcome::More)
          << "chunk " << i;
      ASSERT_TRUE(made == c.content.substr(content, c.chunks[i])) << "chunk " << i;
      from += offsets.chunks[i].length;
      content += c.chunks[i];
    }
    std::filesystem::remove(folder.Path("content.z"));
  }
  // Chunks that do not add up to the content leave no object.
  const std::string content = Compressible(100 * 1024, 16);
  folder.Write("content", content);
  // The chunks make 102399 and 102401 bytes for a content of 102400. Size and digest are right, so
  // the sum alone is what gets refused.
  for (const std::vector<uint32_t>& chunks :
       {Cuts(100 * 1024 - 1, 4096, {}), Cuts(100 * 1024 + 1, 4096, {})}) {
    int64_t stored = -1;
    std::vector<int64_t> ends;
    EXPECT_EQ(StoreCompressedCopy(GameFolder + u"content", GameFolder + u"content.z",
                                  static_cast<int64_t>(content.size()), Digest(content), &stored,
                                  {.chunks = &chunks, .chunkEnds = &ends}),
              "its chunks do not add up to its size");
    EXPECT_FALSE(folder.Exists("content.z"));
  }
}

}  // namespace
