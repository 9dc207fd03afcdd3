// SHA-256 digests: the running hasher, the one-shot digest and HashFile on
// real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "base/text.h"
#include "common/temp_game_folder.h"
#include "net/sha256.h"
#include "platform/crypto.h"
#include "platform/fs.h"

namespace {

constexpr char kEmptyDigest[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

std::string Repeated(char c, size_t n) { return std::string(n, c); }

struct Known {
  const char* name;
  std::string data;
  const char* digest;
};

// Published test vectors (FIPS 180-2 and the usual one million "a").
const Known kKnown[] = {
    {"empty", "", kEmptyDigest},
    {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"a million a", Repeated('a', 1000000),
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

std::u16string InFolder(const std::string& name) { return GameFolder + Utf8ToWide(name); }

}  // namespace

TEST(Sha256, KnownDigestsInOneFeedInPiecesAndOneShot) {
  for (const Known& k : kKnown) {
    SCOPED_TRACE(k.name);
    Sha256Hasher whole;
    whole.Feed(k.data.data(), k.data.size());
    EXPECT_EQ(whole.FinishHex(), k.digest);

    // Uneven pieces, so block boundaries fall inside them.
    Sha256Hasher pieces;
    for (size_t at = 0, step = 1; at < k.data.size(); at += step, step = step * 3 % 1000 + 1) {
      pieces.Feed(k.data.data() + at, std::min(step, k.data.size() - at));
    }
    EXPECT_EQ(pieces.FinishHex(), k.digest);

    uint8_t digest[32];
    ASSERT_TRUE(plat::Sha256Once(k.data.data(), k.data.size(), digest));
    EXPECT_EQ(DigestToHex(digest), k.digest);
  }
}

TEST(Sha256, DigestTextIsLowercaseHighHalfFirst) {
  uint8_t digest[32];
  for (int i = 0; i < 32; ++i) digest[i] = static_cast<uint8_t>(i * 8 + 0x0F);
  EXPECT_EQ(DigestToHex(digest),
            "0f171f272f373f474f575f676f777f878f979fa7afb7bfc7cfd7dfe7eff7ff07");
}

TEST(HashFile, DigestsAndCountsTheWholeFile) {
  TempGameFolder folder;
  struct Case {
    const char* name;
    std::string data;
  } cases[] = {
      {"empty", ""},
      {"abc", "abc"},
      {"exactly one block of 1 MiB", Repeated('x', 1u << 20)},
      {"one block and a bit", Repeated('y', (1u << 20) + 1)},
      {"a million a", Repeated('a', 1000000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    folder.Write("f", c.data);
    Sha256Hasher expected;
    expected.Feed(c.data.data(), c.data.size());
    std::atomic<int64_t> counted{5};
    EXPECT_EQ(HashFile(InFolder("f"), &counted), expected.FinishHex());
    EXPECT_EQ(counted.load(), 5 + static_cast<int64_t>(c.data.size()));
    EXPECT_EQ(HashFile(InFolder("f")), HashFile(InFolder("f"), nullptr));
  }
}

TEST(HashFile, UnopenableGivesEmptyAndCountsNothing) {
  TempGameFolder folder;
  folder.Write("sub/inner.txt", "x");
  for (const char* name : {"missing.bin", "sub"}) {
    SCOPED_TRACE(name);
    std::atomic<int64_t> counted{0};
    EXPECT_EQ(HashFile(InFolder(name), &counted), "");
    EXPECT_EQ(counted.load(), 0);
  }
}

TEST(HashFile, FileHeldOpenForWritingIsStillHashed) {
  TempGameFolder folder;
  folder.Write("busy.bin", "");
  plat::File writer;
  ASSERT_TRUE(writer.Open(InFolder("busy.bin"), plat::OpenMode::AppendCreate));
  size_t written = 0;
  ASSERT_TRUE(writer.Write("abc", 3, &written));
  EXPECT_EQ(HashFile(InFolder("busy.bin")), kKnown[1].digest);
  writer.Close();
}
