/*
 * Checks that a file is packed into a zlib stream that unpacks to the same bytes, and that no
 * object stays behind when packing does not pay or the content is not the expected one. Contents
 * come from fixed seeds, go into a temporary game folder and are handed to StoreCompressedCopy
 * with a size and a digest. A stored object is then decoded twice, by zlib directly and by
 * CheckCompressedObject.
 */
#include "tools/publish/compress_store.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <random>
#include <string>

#include "common/temp_game_folder.h"
#include "core/process_values.h"
#include "net/sha256.h"

namespace {

std::string Digest(const std::string& data) {
  Sha256Hasher hasher;
  hasher.Feed(data.data(), data.size());
  return hasher.FinishHex();
}

// Text-like bytes: words drawn from a small set, so that deflate saves most.
std::string Compressible(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"map ", "tile ", "sprite ", "shader ", "sound ", "12 ", "\n"};
  // The C++ standard fixes the output of mt19937 for a given seed, so each run tests the same
  // bytes.
  std::mt19937 random(seed);
  std::string out;
  while (out.size() < size) out += kWords[random() % 7];
  // The last word may run past the size, so the surplus is cut off.
  out.resize(size);
  return out;
}

std::string Random(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(random());
  return out;
}

std::string Inflate(const std::string& stream, size_t size) {
  // The spare byte lets a stream that holds one byte too many come back longer than expected. A
  // still longer one does not fit, and uncompress fails.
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
  // The two rows with random data are both 9 MiB and differ in their first MiB. Random from the
  // start, the content is given up; with a compressible first MiB it is stored although the other
  // eight save nothing.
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
    // Neither a size nor the 0 reported for a content that is given up, so an output left unset
    // would show.
    int64_t stored = -1;
    const std::string problem =
        StoreCompressedCopy(GameFolder + u"content", GameFolder + u"content.z",
                            static_cast<int64_t>(c.content.size()), Digest(c.content), &stored);
    EXPECT_EQ(problem, "");
    EXPECT_EQ(folder.Exists("content.z"), c.stored);
    EXPECT_FALSE(folder.Exists("content.z.publish-tmp"));
    if (!c.stored) {
      // Giving up is no failure: the problem text is empty, and a size of 0 says that there is no
      // object.
      EXPECT_EQ(stored, 0);
      continue;
    }
    const std::string object = folder.Read("content.z");
    EXPECT_EQ(stored, static_cast<int64_t>(object.size()));
    // EXPECT_EQ would print megabytes of content on a mismatch.
    EXPECT_TRUE(Inflate(object, c.content.size()) == c.content);
    EXPECT_EQ(CheckCompressedObject(GameFolder + u"content.z",
                                    static_cast<int64_t>(c.content.size()), Digest(c.content)),
              "");
    // A leftover object would make the Exists check of the next row meaningless.
    std::filesystem::remove(folder.Path("content.z"));
  }
}

TEST(CompressStore, AContentThatIsNotTheOneExpectedLeavesNoObject) {
  TempGameFolder folder;
  // One size on each side of 8 MiB, so both the single stream and the deflating in blocks are
  // covered.
  for (size_t size : {size_t{200} * 1024, size_t{9} << 20}) {
    SCOPED_TRACE(size);
    const std::string content = Compressible(size, 7);
    folder.Write("content", content);
    int64_t stored = -1;
    // First the size is right and the digest wrong, then the digest is right and the size one byte
    // short. Either mismatch alone must be noticed.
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

}  // namespace
