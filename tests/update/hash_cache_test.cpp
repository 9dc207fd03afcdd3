#include "update/check/hash_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "base/thread_work.h"
#include "common/planted_links.h"
#include "common/temp_game_folder.h"
#include "platform/fs.h"
#include "update/check/file_check.h"
#include "update/list/game_paths.h"

namespace {

// SHA-256 of "abc".
const std::string kAbcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string kFakeDigest(64, 'f');

ManifestEntry Listed(std::string_view path, int64_t size) {
  ManifestEntry entry;
  entry.path = path;
  entry.size = size;
  entry.sha256 = DigestFromHex(kAbcDigest);
  return entry;
}

// The keys in the order they are saved.
std::vector<std::u16string> CachedKeys() {
  std::vector<std::u16string> keys;
  HashCache.ForEachInKeyOrder([&](const DigestCache::Line& line) { keys.push_back(Utf8ToWide(line.key)); });
  return keys;
}

std::string CachedDigestOf(std::u16string_view key) {
  const std::optional<CachedDigest> cached = HashCache.Find(key);
  return cached ? std::string(cached->digest) : "(none)";
}

std::string CachedStampOf(std::u16string_view key) {
  const std::optional<CachedDigest> cached = HashCache.Find(key);
  return cached ? std::string(cached->stamp) : "(none)";
}

std::u16string StampOf(const TempGameFolder& folder, const std::string& name) {
  plat::FileAttributes attributes;
  EXPECT_TRUE(plat::QueryAttributes(GameFolder + TempGameFolder::ToGamePath(name), &attributes));
  return FileStamp(attributes);
}

class HashCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { HashCache.clear(); }
  void TearDown() override { HashCache.clear(); }
  TempGameFolder folder;
};

TEST(FileStampTest, FiveNumbersInDecimal) {
  struct Case {
    uint64_t size, time, change, volume, index;
    const char16_t* stamp;
  } cases[] = {
      {0, 0, 0, 0, 0, u"0:0:0:0:0"},
      {15, 133500000000000000ull, 133500000000000001ull, 2049, 131074,
       u"15:133500000000000000:133500000000000001:2049:131074"},
      {18446744073709551615ull, 1, 0, 4294967295ull, 18446744073709551615ull,
       u"18446744073709551615:1:0:4294967295:18446744073709551615"},
  };
  for (const Case& c : cases) {
    plat::FileAttributes attributes;
    attributes.size = c.size;
    attributes.lastWriteTime = c.time;
    attributes.changeTime = c.change;
    attributes.volume = c.volume;
    attributes.fileIndex = c.index;
    EXPECT_EQ(FileStamp(attributes), c.stamp);
  }
}

// What a cached stamp vouches for: only a file whose every part of the stamp
// is the same. An older launcher's line (size and time only) and any other
// text never match, and are saved back as they were read.
TEST(StampMatchTest, EveryPartCountsAndOlderLinesNeverMatch) {
  plat::FileAttributes file;
  file.size = 3;
  file.lastWriteTime = 133500000000000000ull;
  file.changeTime = 133500000000000007ull;
  file.volume = 2049;
  file.fileIndex = 77;
  const std::string current = FileStampText(file);
  auto changed = [&](auto change) {
    plat::FileAttributes other = file;
    change(other);
    return FileStampText(other);
  };
  struct Case {
    const char* name;
    std::string stamp;
    bool matches;
  } cases[] = {
      {"the current stamp", current, true},
      {"an older launcher's line, size and time as now", "3:133500000000000000", false},
      {"another size", changed([](plat::FileAttributes& a) { a.size = 4; }), false},
      {"another write time", changed([](plat::FileAttributes& a) { a.lastWriteTime++; }), false},
      {"another change time", changed([](plat::FileAttributes& a) { a.changeTime++; }), false},
      {"another volume", changed([](plat::FileAttributes& a) { a.volume = 2050; }), false},
      {"another file there", changed([](plat::FileAttributes& a) { a.fileIndex = 78; }), false},
      {"a volume beyond 32 bits, kept as text",
       changed([](plat::FileAttributes& a) { a.volume = 1ull << 40; }), false},
      {"four numbers", "3:133500000000000000:133500000000000007:2049", false},
      {"six numbers", current + ":1", false},
      {"a leading zero", "03:133500000000000000:133500000000000007:2049:77", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DigestCache cache;
    const std::string digest(64, 'a');
    cache.Set(u"a.bin", c.stamp, digest);
    std::string found;
    EXPECT_EQ(cache.FindCurrent(u"a.bin", file, &found), c.matches);
    if (c.matches) {
      EXPECT_EQ(found, digest);
    }
    std::string saved;
    cache.ForEachInKeyOrder([&](const DigestCache::Line& line) { saved = line.stamp; });
    EXPECT_EQ(saved, c.stamp);
  }
  // The one with the volume beyond 32 bits matches its own file all the same.
  DigestCache cache;
  plat::FileAttributes wide = file;
  wide.volume = 1ull << 40;
  cache.Set(u"a.bin", FileStampText(wide), std::string(64, 'a'));
  std::string found;
  EXPECT_TRUE(cache.FindCurrent(u"a.bin", wide, &found));
}

TEST_F(HashCacheTest, CheckDecidesBySizeStampAndRepair) {
  folder.Write("data/a.bin", "abc");
  const std::u16string key = u"data\\a.bin";
  const std::u16string stamp = StampOf(folder, "data/a.bin");
  struct Case {
    const char* name;
    int64_t listedSize;
    bool cached;
    bool sameStamp;
    bool repair;
    std::string result;
    int64_t counted;
    std::string cachedAfter;  // empty: no entry
  } cases[] = {
      {"wrong size", 4, true, true, false, "", 0, kFakeDigest},
      {"cached, unchanged", 3, true, true, false, kFakeDigest, 3, kFakeDigest},
      {"cached, repair", 3, true, true, true, kAbcDigest, 3, kAbcDigest},
      {"cached, stamp changed", 3, true, false, false, kAbcDigest, 3, kAbcDigest},
      {"not cached", 3, false, false, false, kAbcDigest, 3, kAbcDigest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HashCache.clear();
    // A digest the file cannot have shows whether the cache was trusted.
    if (c.cached) HashCache.Set(key, c.sameStamp ? WideToUtf8(stamp) : "3:1", kFakeDigest);
    std::atomic<int64_t> counter{0};
    EXPECT_EQ(CheckLocalFile(Listed("data/a.bin", c.listedSize), c.repair, counter), c.result);
    EXPECT_EQ(counter.load(), c.counted);
    if (c.cachedAfter.empty()) {
      EXPECT_FALSE(HashCache.Find(key).has_value());
    } else {
      EXPECT_EQ(CachedDigestOf(key), c.cachedAfter);
      if (c.cachedAfter == kAbcDigest) {
        EXPECT_EQ(CachedStampOf(key), WideToUtf8(stamp));
      }
    }
  }
}

// A file changed behind the cache's back with its size and last-write time
// put back: its change time (Linux) or its id gives it away, and it is hashed
// again. A line of an older launcher is hashed again once, then trusted.
TEST_F(HashCacheTest, StampSeesThroughSizeAndTimePutBack) {
  const std::u16string key = u"a.bin";
  auto putBack = [&](std::filesystem::file_time_type time) {
    std::filesystem::last_write_time(folder.Path("a.bin"), time);
  };
  struct Case {
    const char* name;
    // What happens to the file after its stamp was cached: nothing, its
    // bytes written in place or a new file of the same size moved in, with
    // the time put back either way.
    enum { Nothing, InPlace, Replaced } change;
    bool olderLine;  // the cache holds the older launcher's "size:time"
  } cases[] = {
      {"unchanged, current line", Case::Nothing, false},
      {"unchanged, an older launcher's line", Case::Nothing, true},
      {"written in place, time put back", Case::InPlace, false},
      {"replaced by another file, time put back", Case::Replaced, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HashCache.clear();
    folder.Write("a.bin", "abc");
    // A whole second, which every way of setting a time can put back exactly.
    const auto time = std::chrono::floor<std::chrono::seconds>(
        std::filesystem::last_write_time(folder.Path("a.bin")));
    putBack(time);
    plat::FileAttributes before;
    ASSERT_TRUE(plat::QueryAttributes(GameFolder + u"a.bin", &before));
    const std::string stamp =
        c.olderLine ? std::to_string(before.size) + ":" + std::to_string(before.lastWriteTime)
                    : FileStampText(before);
    // A digest the file cannot have shows whether the cache was trusted.
    HashCache.Set(key, stamp, kFakeDigest);
    // Past the tick of the coarse clock that change times are taken from.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (c.change == Case::InPlace) {
      std::fstream(folder.Path("a.bin"), std::ios::in | std::ios::out | std::ios::binary) << "abc";
      putBack(time);
    } else if (c.change == Case::Replaced) {
      folder.Write("b.bin", "abc");
      std::filesystem::rename(folder.Path("b.bin"), folder.Path("a.bin"));
      putBack(time);
    }
    plat::FileAttributes after;
    ASSERT_TRUE(plat::QueryAttributes(GameFolder + u"a.bin", &after));
    ASSERT_EQ(after.size, before.size);
    ASSERT_EQ(after.lastWriteTime, before.lastWriteTime);
    // Only where the system keeps a change time can a write in place be seen.
    const bool seen = c.olderLine || c.change == Case::Replaced ||
                      (c.change == Case::InPlace && before.changeTime != 0);
    std::atomic<int64_t> counter{0};
    EXPECT_EQ(CheckLocalFile(Listed("a.bin", 3), false, counter), seen ? kAbcDigest : kFakeDigest);
    EXPECT_EQ(CachedStampOf(key), seen ? FileStampText(after) : stamp);
    // Hashed once, trusted afterwards.
    EXPECT_EQ(CheckLocalFile(Listed("a.bin", 3), false, counter), seen ? kAbcDigest : kFakeDigest);
  }
}

TEST_F(HashCacheTest, MissingFileGivesEmptyAndLeavesCacheAlone) {
  std::atomic<int64_t> counter{0};
  EXPECT_EQ(CheckLocalFile(Listed("gone.bin", 3), false, counter), "");
  EXPECT_EQ(counter.load(), 0);
  EXPECT_TRUE(HashCache.empty());
}

TEST_F(HashCacheTest, FolderInPlaceOfAListedFileIsNotAMatch) {
  std::filesystem::create_directories(folder.Path("empty.bin"));
  ManifestEntry entry = Listed("empty.bin", 0);
  entry.sha256 = DigestFromHex("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  std::atomic<int64_t> counter{0};
  EXPECT_EQ(CheckLocalFile(entry, false, counter), "");
}

TEST_F(HashCacheTest, PathsDifferingInCaseShareOneEntry) {
  folder.Write("Data/Pack/A.bin", "abc");
  std::atomic<int64_t> counter{0};
  EXPECT_EQ(CheckLocalFile(Listed("Data/Pack/A.bin", 3), false, counter), kAbcDigest);
  ASSERT_EQ(HashCache.size(), 1u);
  EXPECT_EQ(CachedKeys().at(0), u"data\\pack\\a.bin");
  HashCache.Set(u"data\\pack\\a.bin", CachedStampOf(u"data\\pack\\a.bin"), kFakeDigest);
  // The second spelling finds the same entry and trusts it.
  if (std::filesystem::exists(folder.Path("data/pack/a.bin"))) {  // case-insensitive file system
    EXPECT_EQ(CheckLocalFile(Listed("data\\pack\\a.bin", 3), false, counter), kFakeDigest);
  } else {
    EXPECT_EQ(CheckLocalFile(Listed("Data\\Pack\\A.bin", 3), false, counter), kFakeDigest);
  }
  EXPECT_EQ(HashCache.size(), 1u);
}

TEST_F(HashCacheTest, RecordingADownloadStoresTheCurrentStampAndListedDigest) {
  folder.Write("Sub/X.bin", "abc");
  ManifestEntry entry = Listed("Sub/X.bin", 3);
  entry.sha256 = DigestFromHex(kFakeDigest);
  EXPECT_TRUE(RecordDownloadedFile(entry));
  EXPECT_EQ(CachedDigestOf(u"sub\\x.bin"), kFakeDigest);
  EXPECT_EQ(CachedStampOf(u"sub\\x.bin"), WideToUtf8(StampOf(folder, "Sub/X.bin")));
  EXPECT_FALSE(RecordDownloadedFile(Listed("missing.bin", 3)));
  EXPECT_FALSE(HashCache.Find(u"missing.bin").has_value());
}

TEST_F(HashCacheTest, LoadMergesLinesAndSkipsMalformedOnes) {
  HashCache.Set(u"kept\\only.bin", "1:1", "old");
  HashCache.Set(u"a.bin", "1:1", "replaced");
  folder.Write("launcher.cache",
               "3:10\tdigest-a\ta.bin\r\n"
               "no tabs at all\n"
               "one\ttab\n"
               "ends with tab\t\n"
               "5:20\tdigest-b\tsub\\B.BIN\n"
               "6:30\tdigest-c\tkey\twith tab\n"
               "7:40\tlater\ta.bin\n"
               "\t\t\n"
               "9:9\tbroken\tbad\xff.bin\n"
               "8:50\tlast\tno-newline.bin");
  LoadHashCache();
  EXPECT_EQ(CachedDigestOf(u"kept\\only.bin"), "old");
  EXPECT_EQ(CachedDigestOf(u"a.bin"), "later");
  EXPECT_EQ(CachedStampOf(u"a.bin"), "7:40");
  EXPECT_EQ(CachedDigestOf(u"sub\\B.BIN"), "digest-b");  // loaded as written, never lowered
  EXPECT_EQ(CachedDigestOf(u"key\twith tab"), "digest-c");
  EXPECT_EQ(CachedStampOf(u""), "");                      // empty fields taken unchanged
  EXPECT_EQ(CachedDigestOf(u"bad\ufffd.bin"), "broken");   // a broken sequence reads as U+FFFD
  EXPECT_EQ(CachedDigestOf(u"no-newline.bin"), "last");
  EXPECT_FALSE(HashCache.Find(u"tab").has_value());
  EXPECT_EQ(HashCache.size(), 7u);
}

TEST_F(HashCacheTest, LongLineIsReadInPiecesOf1023Bytes) {
  const std::string key(1100, 'k');
  folder.Write("launcher.cache", "1:2\td\t" + key + "\n");
  LoadHashCache();
  ASSERT_EQ(HashCache.size(), 1u);
  EXPECT_EQ(CachedKeys().at(0).size(), 1023u - 6u);
}

TEST_F(HashCacheTest, CacheWithoutLineFeedsLoadsInPiecesInOnePass) {
  // 64 MiB without a line feed: every 1024th piece of 1023 bytes is an entry
  // with its number in its key, the others hold no tab. A file read once per
  // piece would take minutes here.
  constexpr size_t kPiece = 1023;
  constexpr size_t kSize = size_t{64} << 20;
  std::string content(kSize, 'x');
  size_t entries = 0;
  for (size_t at = 0, piece = 0; at < kSize; at += kPiece, ++piece) {
    if (piece % 1024 != 0) continue;
    const std::string tail = "\td\tk" + std::to_string(piece);
    content.replace(at + kPiece - tail.size(), tail.size(), tail);
    ++entries;
  }
  folder.Write("launcher.cache", content);
  LoadHashCache();
  EXPECT_EQ(HashCache.size(), entries);
  for (size_t piece : {size_t{0}, size_t{1024}, size_t{65536}}) {
    const std::optional<CachedDigest> found = HashCache.Find(u"k" + Utf8ToWide(std::to_string(piece)));
    ASSERT_TRUE(found.has_value()) << piece;
    EXPECT_EQ(found->digest, "d");
    EXPECT_EQ(found->stamp, std::string(kPiece - 4 - std::to_string(piece).size(), 'x'));
  }
}

TEST_F(HashCacheTest, MissingFileLoadsNothing) {
  LoadHashCache();
  EXPECT_TRUE(HashCache.empty());
}

TEST_F(HashCacheTest, SaveWritesLinesInKeyOrderAndRoundTrips) {
  // By UTF-16 units: U+FF21 comes after U+1F600, whose units are surrogates,
  // although its UTF-8 bytes come first.
  HashCache.Set(u"\uff21.bin", "6:7", "digest-w");
  HashCache.Set(u"b\\\u00e9.bin", "2:3", "digest-b");
  HashCache.Set(u"\U0001F600.bin", "5:6", "digest-s");
  HashCache.Set(u"a.bin", "1:2", "digest-a");
  HashCache.Set(u"UPPER.bin", "4:5", "digest-u");
  // Texts next to the usual forms, which are kept as numbers and bytes, stay
  // as they were written.
  const std::string hex = "0123456789abcdef" + std::string(48, 'f');
  const std::string upperHex = "0123456789ABCDEF" + std::string(48, 'F');
  HashCache.Set(u"c1", "18446744073709551615:0", hex);
  HashCache.Set(u"c2", "01:2", hex);
  HashCache.Set(u"c3", "1:2", upperHex);
  HashCache.Set(u"c4", "18446744073709551616:1", hex);
  HashCache.Set(u"c5", "1:2", hex.substr(1));
  SaveHashCache();
  const std::string written =
      "4:5\tdigest-u\tUPPER.bin\n"
      "1:2\tdigest-a\ta.bin\n"
      "2:3\tdigest-b\tb\\\xc3\xa9.bin\n"
      "18446744073709551615:0\t" + hex + "\tc1\n"
      "01:2\t" + hex + "\tc2\n"
      "1:2\t" + upperHex + "\tc3\n"
      "18446744073709551616:1\t" + hex + "\tc4\n"
      "1:2\t" + hex.substr(1) + "\tc5\n"
      "5:6\tdigest-s\t\xf0\x9f\x98\x80.bin\n"
      "6:7\tdigest-w\t\xef\xbc\xa1.bin\n";
  EXPECT_EQ(folder.Read("launcher.cache"), written);
  EXPECT_FALSE(folder.Exists("launcher.cache.tmp"));
  HashCache.clear();
  LoadHashCache();
  EXPECT_EQ(HashCache.size(), 10u);
  SaveHashCache();
  EXPECT_EQ(folder.Read("launcher.cache"), written);
}

TEST_F(HashCacheTest, FailedSaveLeavesThePreviousCacheWhole) {
  folder.Write("launcher.cache", "1:2\tdigest\ta.bin\n");
  // Something in the way of the temporary file: the save cannot be written.
  std::filesystem::create_directories(folder.Path("launcher.cache.tmp/x"));
  HashCache.Set(u"b.bin", "3:4", "other");
  SaveHashCache();
  EXPECT_EQ(folder.Read("launcher.cache"), "1:2\tdigest\ta.bin\n");
}

// Links planted at the cache or its temporary file: the load never reads
// through them, the save never writes into their targets and leaves a real
// cache file behind.
TEST_F(HashCacheTest, SaveNeverWritesThroughAPlantedLink) {
  for (const char* planted : {"launcher.cache.tmp", "launcher.cache"}) {
    SCOPED_TRACE(planted);
    TempGameFolder game;
    OutsideFolder outside;
    // Lines a load would take in and a save would write back into the game folder.
    outside.Write("victim.cfg", "9:9\tsecret\tfrom-outside\n");
    if (!PlantLink(outside.Path("victim.cfg"), game.Path(planted))) {
      GTEST_SKIP() << "the system makes no symbolic links here";
    }
    const auto before = outside.Snapshot();
    HashCache.clear();
    LoadHashCache();
    HashCache.Set(u"a.bin", "1:2", "digest-a");
    SaveHashCache();
    EXPECT_EQ(outside.Snapshot(), before);
    EXPECT_FALSE(std::filesystem::is_symlink(game.Path("launcher.cache")));
    EXPECT_EQ(game.Read("launcher.cache"), "1:2\tdigest-a\ta.bin\n");
    EXPECT_FALSE(game.Exists("launcher.cache.tmp"));
  }
}

// A listed file that is a link is no local copy, whatever its target holds:
// the download then puts the file itself in the link's place.
TEST_F(HashCacheTest, ALinkInPlaceOfAListedFileIsNotAMatch) {
  OutsideFolder outside;
  outside.Write("abc.txt", "abc");
  if (!PlantLink(outside.Path("abc.txt"), folder.Path("a.bin"))) {
    GTEST_SKIP() << "the system makes no symbolic links here";
  }
  std::atomic<int64_t> checked{0};
  EXPECT_EQ(CheckLocalFile(Listed("a.bin", 3), false, checked), "");
  EXPECT_TRUE(HashCache.empty());
}

// A listed file reached through a link on the way is no local copy either,
// cached or not, wherever on the way the link is.
TEST_F(HashCacheTest, AFileThroughALinkOnTheWayIsNotAMatch) {
  OutsideFolder outside;
  outside.Write("tree/a.bin", "abc");
  outside.Write("tree/deep/a.bin", "abc");
  folder.Write("real/sub/a.bin", "abc");
  if (!PlantLink(outside.Path("tree"), folder.Path("data")) ||
      !PlantLink(outside.Path("tree"), folder.Path("real/link"))) {
    GTEST_SKIP() << "the system makes no symbolic links here";
  }
  for (const char* path : {"data/a.bin", "data/deep/a.bin", "real/link/a.bin",
                           "real/link/deep/a.bin"}) {
    SCOPED_TRACE(path);
    HashCache.clear();
    // Even a cache entry with the stamp the file has through the link.
    plat::FileAttributes attributes;
    ASSERT_TRUE(plat::QueryAttributes(GameFilePath(path), &attributes));
    HashCache.Set(PathKey(path), FileStampText(attributes), kAbcDigest);
    std::atomic<int64_t> checked{0};
    EXPECT_EQ(CheckLocalFile(Listed(path, 3), false, checked), "");
    EXPECT_EQ(CheckLocalFile(Listed(path, 3), true, checked), "");
  }
  std::atomic<int64_t> checked{0};
  EXPECT_EQ(CheckLocalFile(Listed("real/sub/a.bin", 3), false, checked), kAbcDigest);
}

TEST_F(HashCacheTest, LoadedEntryWithTheCurrentStampIsTrustedUntilARepair) {
  folder.Write("a.bin", "abc");
  // The file's own stamp with a digest it cannot have: only the cache gives it.
  folder.Write("launcher.cache",
               WideToUtf8(StampOf(folder, "a.bin")) + "\t" + kFakeDigest + "\ta.bin\n");
  LoadHashCache();
  std::atomic<int64_t> counter{0};
  EXPECT_EQ(CheckLocalFile(Listed("a.bin", 3), false, counter), kFakeDigest);
  EXPECT_EQ(CheckLocalFile(Listed("a.bin", 3), true, counter), kAbcDigest);
  EXPECT_EQ(counter.load(), 6);
}

// The cache holds its own lock: lookups while other threads add entries (the
// arena and the slots grow meanwhile) neither crash nor see half an entry.
TEST(DigestCacheThreadsTest, LookupsWhileOtherThreadsAddEntries) {
  DigestCache cache;
  constexpr int kWriters = 4, kKeysEach = 5000;
  const std::string digest(64, 'a');
  std::atomic<bool> torn{false};
  RunOnThreads(kWriters + 2, [&](int part) {
    if (part < kWriters) {
      for (int i = 0; i < kKeysEach; ++i) {
        cache.Set(Utf8ToWide("w" + std::to_string(part) + "\\f" + std::to_string(i)), "3:7", digest);
      }
      return;
    }
    for (int round = 0; round < 20; ++round) {
      for (int i = 0; i < kKeysEach; i += 97) {
        std::optional<CachedDigest> found = cache.Find(Utf8ToWide("w0\\f" + std::to_string(i)));
        if (found && (found->stamp != "3:7" || found->digest != digest)) torn = true;
      }
    }
  });
  EXPECT_FALSE(torn.load());
  EXPECT_EQ(cache.size(), static_cast<size_t>(kWriters * kKeysEach));
  size_t visited = 0;
  cache.ForEachInKeyOrder([&](const DigestCache::Line&) { ++visited; });
  EXPECT_EQ(visited, cache.size());
}

}  // namespace

// A cache that shares keys and digests with the list keeps and saves exactly
// what one without it does: listed keys (in any case, listed with "/" or "\"),
// a listed file cached with another digest or an odd one, keys of files the
// list does not hold and of paths that are not ASCII. When the sharing ends,
// nothing of the cache is left in memory.
TEST_F(HashCacheTest, SharingKeysAndDigestsWithTheListChangesNothingSaved) {
  const std::string other = "0123456789abcdef" + std::string(48, '0');
  const std::string stamp = "3:4:5:6:7";
  const std::string file =
      "1:2:3:4:5\t" + kAbcDigest + "\tdata\\a.bin\n"
      "1:2:3:4:5\t" + kAbcDigest + "\tdata\\b.bin\n"
      "1:2:3:4:5\t" + other + "\tdata\\c.bin\n"
      "1:2\t" + kAbcDigest + "\tdata\\d.bin\n"
      "1:2:3:4:5\t" + kFakeDigest.substr(1) + "\tdata\\e.bin\n"
      "1:2:3:4:5\t" + kAbcDigest + "\tdata\\\xc3\xa9.bin\n"
      "1:2:3:4:5\t" + kAbcDigest + "\tunlisted.bin\n";
  Manifest list;
  for (const char* path : {"data/a.bin", "DATA/B.bin", "data\\c.bin", "data/d.bin", "data/e.bin",
                           "data/\xc3\xa9.bin", "data/new.bin", "data/later.bin"}) {
    AppendEntry(list, path, 3, kAbcDigest, false);
  }
  IndexEntries(list);
  // What the run does after the load: a hashed file, a download, a changed one.
  auto run = [&] {
    LoadHashCache();
    HashCache.Set(u"data\\new.bin", stamp, kAbcDigest);
    HashCache.Set(u"data\\c.bin", stamp, kAbcDigest);
    HashCache.Set(u"data\\a.bin", stamp, other);
    HashCache.Set(u"data\\later.bin", stamp, "odd");
    HashCache.Set(u"data\\later.bin", stamp, kAbcDigest);
    SaveHashCache();
  };
  folder.Write("launcher.cache", file);
  run();
  const std::string unshared = folder.Read("launcher.cache");
  std::vector<std::optional<CachedDigest>> found;
  for (const char16_t* key : {u"data\\a.bin", u"data\\b.bin", u"data\\c.bin", u"data\\d.bin",
                              u"data\\e.bin", u"data\\\u00e9.bin", u"unlisted.bin", u"data\\new.bin",
                              u"data\\later.bin", u"data\\B.bin"}) {
    found.push_back(HashCache.Find(key));
  }
  HashCache.clear();

  folder.Write("launcher.cache", file);
  {
    const CacheSharesList sharing(list);
    run();
    EXPECT_EQ(folder.Read("launcher.cache"), unshared);
    size_t at = 0;
    for (const char16_t* key : {u"data\\a.bin", u"data\\b.bin", u"data\\c.bin", u"data\\d.bin",
                                u"data\\e.bin", u"data\\\u00e9.bin", u"unlisted.bin",
                                u"data\\new.bin", u"data\\later.bin", u"data\\B.bin"}) {
      const std::optional<CachedDigest> shared = HashCache.Find(key);
      ASSERT_EQ(shared.has_value(), found[at].has_value()) << WideToUtf8(key);
      if (shared) EXPECT_EQ(shared->digest, found[at]->digest) << WideToUtf8(key);
      if (shared) EXPECT_EQ(shared->stamp, found[at]->stamp) << WideToUtf8(key);
      ++at;
    }
  }
  EXPECT_TRUE(HashCache.empty());
}
