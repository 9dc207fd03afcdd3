/*
 * Checks how contents are grouped into packs by their raw sizes, and how a packed member is judged
 * by decoding it on its own. Both tests run tables of in-memory data. Members are made by Zlib,
 * and in the failing rows they are cut, lengthened or paired with a size or digest that does not
 * match.
 */
#include "tools/publish/pack_store.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "net/sha256.h"

namespace {

std::string Digest(const std::string& data) {
  Sha256Hasher hasher;
  hasher.Feed(data.data(), data.size());
  return hasher.FinishHex();
}

// compressBound gives the room needed at worst, and compress2 overwrites it with the length really
// written. Level 0 stores the bytes without compressing them.
std::string Zlib(const std::string& data, int level) {
  uLongf room = compressBound(static_cast<uLong>(data.size()));
  std::string out(room, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &room,
                      reinterpret_cast<const Bytef*>(data.data()), data.size(), level),
            Z_OK);
  out.resize(room);
  return out;
}

// A pack closes after the content that brings its sum to 100 or more: 60 + 40 closes the first,
// and 5 opens the next. A pack can therefore exceed the target, as 150 does. An empty content
// joins the open pack, or opens a new one if the last has just closed.
TEST(PackStore, PacksCloseOnceTheirRawSizesReachTheTarget) {
  struct Case {
    const char* name;
    std::vector<int64_t> sizes;
    std::vector<std::vector<size_t>> packs;
  } cases[] = {
      {"nothing", {}, {}},
      {"below the target", {10, 20, 30}, {{0, 1, 2}}},
      {"reaching it closes", {60, 40, 5}, {{0, 1}, {2}}},
      {"one content above it is a pack alone", {150, 1, 1}, {{0}, {1, 2}}},
      {"empty contents ride along", {0, 0, 100, 0}, {{0, 1, 2}, {3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SplitIntoPacks(c.sizes, 100), c.packs);
  }
}

TEST(PackStore, AMemberCountsOnlyWhenItDecodesAloneToExactlyItsContent) {
  const std::string text(5000, 'x');
  // A zlib stream ends with a four-byte checksum. Cutting three bytes off leaves the content
  // itself whole, so only a check for the end of the stream can notice the loss.
  const std::string deflated = Zlib(text, 6);
  struct Case {
    const char* name;
    std::string member;
    int64_t size;
    std::string digest;
    std::string problem;  // empty: good
  } cases[] = {
      {"deflated", deflated, 5000, Digest(text), ""},
      {"stored blocks", Zlib(text, 0), 5000, Digest(text), ""},
      {"empty content", Zlib("", 0), 0, Digest(""), ""},
      {"cut off", deflated.substr(0, deflated.size() - 3), 5000, Digest(text),
       "ends before its stream does"},
      {"bytes after its end", deflated + "z", 5000, Digest(text), "does not decode"},
      {"not zlib", text.substr(0, 40), 5000, Digest(text), "does not decode"},
      {"expands past the listed size", Zlib(text + text, 9), 5000, Digest(text),
       "holds more than the listed size"},
      {"shorter than listed", deflated, 5001, Digest(text), "holds fewer bytes than the listed size"},
      {"other content", Zlib(std::string(5000, 'y'), 6), 5000, Digest(text),
       "holds other content than listed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CheckMemberBytes(reinterpret_cast<const uint8_t*>(c.member.data()), c.member.size(),
                               c.size, c.digest),
              c.problem);
  }
}

}  // namespace
