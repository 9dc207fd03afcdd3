// Patches from an earlier build: made by the publisher, decoded by the
// launcher with the base as prefix, and listed in an entry's "patches".
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tools/publish/patch_make.h"
#include "update/delta/patch_decode.h"
#include "update/list/listed_patches.h"
#include "update/list/manifest.h"

namespace {

// Random bytes do not compress, so a patch much smaller than the content must have taken the rest
// from the base. The seed makes them the same on every run.
std::string RandomBytes(uint32_t seed, size_t size) {
  std::mt19937 random(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(random() & 0xff);
  return out;
}

// output collects each piece handed over, also when the decoding fails later, so it counts as the
// result only together with ok.
struct Decoded {
  bool ok = false;
  std::string output;
  std::u16string why;
};

Decoded Decode(const std::string& base, const std::string& patch, int64_t size) {
  Decoded d;
  // Returning true tells the decoder to go on with the next piece.
  d.ok = DecodePatch(base, patch, size, [&](const uint8_t* data, size_t n) {
    d.output.append(reinterpret_cast<const char*>(data), n);
    return true;
  }, &d.why);
  return d;
}

class PatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base = RandomBytes(1, 3 << 20);
    // After the first MiB, 100 bytes of the base give way to 5000 new ones: 3145728 - 100 + 5000 =
    // 3150628 bytes, where the part behind the edit equals the base shifted by 4900.
    content = base.substr(0, 1 << 20) + RandomBytes(2, 5000) + base.substr((1 << 20) + 100);
    ASSERT_EQ(MakePatch(base, content, 3, &patch), "");
  }
  std::string base, content, patch;
};

TEST_F(PatchTest, RandomContentWithOneEditGivesASmallPatchThatRestoresIt) {
  // The 5000 new bytes cannot shrink, so the patch is at least about that long. The limit leaves
  // room for them and for the matches, yet stays far below the 3 MB the content would take without
  // the base.
  EXPECT_LT(patch.size(), 20000u);
  const Decoded d = Decode(base, patch, static_cast<int64_t>(content.size()));
  ASSERT_TRUE(d.ok) << std::string(d.why.begin(), d.why.end());
  EXPECT_EQ(d.output, content);
}

TEST_F(PatchTest, AMatchFarBackInTheBaseIsFound) {
  // The content moves the base's first MiB behind its last: only a window
  // over the whole base finds it.
  const std::string moved = base.substr(1 << 20) + base.substr(0, 1 << 20);
  std::string far;
  // With the base as prefix, the moved MiB starts 2 MiB into the output while its source is the
  // base's first byte: a distance of 3 + 2 = 5 MiB.
  ASSERT_EQ(MakePatch(base, moved, 3, &far), "");
  // Nothing here is new, and a missed match would add about 1 MiB of random literals, so the limit
  // fails at once without the far match.
  EXPECT_LT(far.size(), 10000u);
  EXPECT_EQ(Decode(base, far, static_cast<int64_t>(moved.size())).output, moved);
}

TEST_F(PatchTest, EveryFaultIsRefusedWithoutGivingTheWrongContent) {
  std::string flipped = patch;
  // XOR with a value other than 0 is sure to change the byte.
  flipped[patch.size() / 2] ^= 0x55;
  std::string otherBase = base;
  // The changed byte must be one the patch copies. Offset 1548576 of the base lies behind the 100
  // dropped bytes and lands at offset 1553476 of the content, so the output has to differ there.
  otherBase[(1 << 20) + 500000] ^= 1;
  const int64_t size = static_cast<int64_t>(content.size());
  // A changed byte may fall in a literal, which zstd cannot tell: it may
  // decode, but never to the content (the listed digest refuses it).
  struct Case {
    const char* name;
    std::string patch;
    int64_t size;
    bool mayDecode;
  };
  const std::vector<Case> cases = {
      {"another size listed", patch, size + 1, false},
      {"cut short", patch.substr(0, patch.size() - 10), size, false},
      {"bytes after the frame", patch + "x", size, false},
      {"not a frame", std::string(100, 'z'), size, false},
      {"empty", std::string(), size, false},
      {"a byte changed", flipped, size, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = Decode(base, c.patch, c.size);
    // These faults must be refused by the decoder itself, with a reason, before a digest is looked
    // at.
    if (!c.mayDecode) {
      EXPECT_FALSE(d.ok);
      EXPECT_FALSE(d.why.empty());
    }
    EXPECT_FALSE(d.ok && d.output == content);
  }
  // Another base decodes (zstd cannot tell) but to other bytes, which the
  // listed digest then refuses.
  const Decoded wrongBase = Decode(otherBase, patch, size);
  EXPECT_NE(wrongBase.output, content);
}

// The receiver can stop the decoding: its false ends it, with a reason that names the refusal and
// not the patch.
TEST_F(PatchTest, APutThatRefusesEndsTheDecoding) {
  std::u16string why;
  EXPECT_FALSE(DecodePatch(base, patch, static_cast<int64_t>(content.size()),
                           [](const uint8_t*, size_t) { return false; }, &why));
  EXPECT_EQ(why, u"the part refused the bytes");
}

// Two different digests, so that a mix-up of an element's fields shows: B is the base a patch
// starts from, A the digest of the patch and also of the file.
const char kDigestA[] = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
const char kDigestB[] = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";

// patches is pasted in as raw JSON, so a case can pass something that is not an array.
std::string ListWithPatches(const std::string& patches) {
  return std::string("{\"format\":1,\"build\":\"2\",\"files\":[{\"path\":\"big.bin\",\"size\":5,"
                     "\"sha256\":\"") +
         kDigestA + "\",\"patches\":" + patches + "}]}";
}

// size is text, so that it can be a quoted string or -1 as well as a plain number.
std::string Element(const std::string& from, const std::string& size, const std::string& sha) {
  return "{\"from\":\"" + from + "\",\"size\":" + size + ",\"sha256\":\"" + sha + "\"}";
}

// A bad element costs only itself: the list is still read and its entry kept, just without that
// patch.
TEST(ListedPatchesTest, WellFormedElementsAreKeptAndOthersLeftOut) {
  const std::string good = Element(kDigestB, "123456789012", kDigestA);
  struct Case {
    const char* name;
    std::string patches;
    size_t count;
  };
  const std::vector<Case> cases = {
      {"one", "[" + good + "]", 1},
      {"not an array", good, 0},
      {"uppercase base", "[" + Element(std::string(64, 'B'), "5", kDigestA) + "]", 0},
      {"short digest", "[" + Element(kDigestB, "5", "abc") + "]", 0},
      {"size 0", "[" + Element(kDigestB, "0", kDigestA) + "]", 0},
      {"size as text", "[" + Element(kDigestB, "\"5\"", kDigestA) + "]", 0},
      {"a bad one beside a good one", "[" + Element(kDigestB, "-1", kDigestA) + "," + good + "]",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Manifest manifest;
    ASSERT_TRUE(ReadManifest(ListWithPatches(c.patches), &manifest));
    ASSERT_EQ(manifest.entries.size(), 1u);
    EXPECT_EQ(PatchCount(manifest.entries[0]), c.count);
    if (c.count == 0) continue;
    // Index 0 in both cases that get here. With a bad element before the good one, the good one
    // moves up and leaves no gap.
    const ListedPatch patch = PatchAt(manifest.entries[0], c.count - 1);
    EXPECT_EQ(HexOf32(patch.from), kDigestB);
    EXPECT_EQ(HexOf32(patch.sha256), kDigestA);
    // More than 32 bits can hold, so a narrowed size would show.
    EXPECT_EQ(patch.size, 123456789012);
  }
}

TEST(ListedPatchesTest, AtMostEightPatchesAreKept) {
  std::string patches = "[";
  for (int i = 0; i < 10; ++i) {
    if (i) patches += ",";
    // The sizes 1 to 10 mark the places: size 8 at index 7 shows that the first eight are kept in
    // their order and the last two dropped.
    patches += Element(kDigestB, std::to_string(i + 1), kDigestA);
  }
  Manifest manifest;
  ASSERT_TRUE(ReadManifest(ListWithPatches(patches + "]"), &manifest));
  ASSERT_EQ(PatchCount(manifest.entries[0]), kMostListedPatches);
  EXPECT_EQ(PatchAt(manifest.entries[0], 7).size, 8);
}

}  // namespace
