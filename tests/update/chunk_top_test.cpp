/*
 * Tests the top level over a chunk index, which divides the index's records into groups and stores
 * a digest and sizes for each, so that groups an old copy already has can be recognized. GroupEnds
 * and FormGroups decide the groups from the chunks' own digests; ChunkTopBytes writes them and
 * ParseChunkTop reads them back and checks them against the content size. MatchGroups then pairs
 * the new groups with those of an old chunk list. The last test covers the choice made before all
 * this: whether fetching by groups is worth an additional round trip.
 */
#include "update/list/chunk_top.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "update/delta/chunker.h"
#include "update/delta/index_by_need.h"
#include "update/list/chunk_index.h"
#include "update/list/manifest.h"
#include "update/list/zchunk_index.h"

namespace {

std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(size);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

// One Feed of the whole content and a Finish; the parameters are kept in the index because the
// writer and the grouping need them later.
ChunkIndex IndexOf(const std::vector<uint8_t>& bytes) {
  ChunkIndex index;
  index.params = DefaultChunkParams();
  index.contentSize = static_cast<int64_t>(bytes.size());
  Chunker chunker(index.params);
  chunker.Feed(bytes.data(), bytes.size(), &index.chunks);
  chunker.Finish(&index.chunks);
  return index;
}

// A chunk whose first digest bytes are the given number (little-endian).
ChunkRecord Chunk(uint32_t low, uint32_t length = 4096) {
  ChunkRecord chunk;
  chunk.length = length;
  chunk.digest[0] = static_cast<uint8_t>(low);
  chunk.digest[1] = static_cast<uint8_t>(low >> 8);
  // A fixed third byte outside the two that carry the number, so these chunks differ only where
  // the mark is looked for and in nothing else.
  chunk.digest[2] = 0x5A;
  return chunk;
}

// Each end is one past the group's last chunk, so the last end equals the number of chunks and no
// chunks give no ends. When a mark falls on the cap, as in the row ending at 4 and 5, it closes
// the group once and leaves no empty group behind.
TEST(GroupRuleTest, GroupsEndOnMarkedChunksAtTheCapAndAtTheEnd) {
  GroupRule rule = DefaultGroupRule();
  rule.mostChunks = 4;
  // A chunk is marked when its five low digest bits are all set. 31 is 11111 in binary, and 95 (31
  // + 64) has the same low bits and is marked too, while 32 and 30 each lack at least one of them.
  const ChunkRecord plain = Chunk(0), marked = Chunk(31), high = Chunk(31 + 64);
  // name, chunks, the group ends
  const struct {
    const char* name;
    std::vector<ChunkRecord> chunks;
    std::vector<size_t> ends;
  } cases[] = {
      {"none", {}, {}},
      {"one chunk", {plain}, {1}},
      {"a marked chunk ends its group", {plain, marked, plain, plain}, {2, 4}},
      {"only the low bits count", {plain, high, plain}, {2, 3}},
      {"a marked last chunk", {plain, marked}, {2}},
      {"the cap", {plain, plain, plain, plain, plain, plain}, {4, 6}},
      {"marked at the cap", {plain, plain, plain, marked, plain}, {4, 5}},
      {"a bit above the low ones is no mark", {Chunk(32), Chunk(30)}, {2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GroupEnds(c.chunks, rule), c.ends);
  }
}

TEST(GroupRuleTest, AnInsertChangesOnlyTheGroupsAroundIt) {
  const std::vector<uint8_t> old = RandomBytes(8 << 20, 3);
  std::vector<uint8_t> fresh(old.begin(), old.begin() + (3 << 20));
  const std::vector<uint8_t> inserted = RandomBytes(100000, 4);
  fresh.insert(fresh.end(), inserted.begin(), inserted.end());
  // Skips 5000 old bytes after the inserted 100000, so one place in the content has both an
  // insertion and a removal.
  fresh.insert(fresh.end(), old.begin() + (3 << 20) + 5000, old.end());  // and a cut
  const GroupRule rule = DefaultGroupRule();
  const ChunkIndex before = IndexOf(old), after = IndexOf(fresh);
  // The 2 is the number of digest bytes in a record; both sides must use the same, since it
  // changes the records that the groups are made of.
  const std::vector<ChunkGroup> oldGroups = FormGroups(before.chunks, 2, rule);
  const std::vector<ChunkGroup> newGroups = FormGroups(after.chunks, 2, rule);
  // Groups of about 32 chunks.
  EXPECT_GT(oldGroups.size(), before.chunks.size() / 64);
  EXPECT_LT(oldGroups.size(), before.chunks.size() / 16);
  size_t differ = 0;
  for (const ChunkGroup& g : newGroups) {
    bool found = false;
    for (const ChunkGroup& o : oldGroups)
      found = found || (o.chunks == g.chunks && std::memcmp(o.digest, g.digest, 8) == 0);
    differ += found ? 0 : 1;
  }
  // At least one group must differ, or the comparison would prove nothing; at most four may,
  // because the boundaries depend on the chunks themselves and fall into step again after the
  // edit.
  EXPECT_GE(differ, 1u);
  EXPECT_LE(differ, 4u);
}

// SetUp runs anew for each test, so tests may not rely on each other's changes. index, indexBytes
// and top describe the same content, and top is written without stored lengths.
class ChunkTopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    index = IndexOf(RandomBytes(2 << 20, 9));
    indexBytes = ChunkIndexBytes(index);
    top = ChunkTopBytes(index, indexBytes, DefaultGroupRule());
  }
  ChunkIndex index;
  std::string indexBytes, top;
};

TEST_F(ChunkTopTest, ReadsBackWhatItWrites) {
  ChunkTop read;
  ASSERT_TRUE(ParseChunkTop(top, index.contentSize, &read));
  // The index's header is carried over byte for byte, so the parameters and the chunk count are
  // known without the index itself.
  EXPECT_EQ(read.indexHeader, indexBytes.substr(0, kChunkIndexHeaderBytes));
  EXPECT_TRUE(SameChunkParams(read.params, index.params));
  EXPECT_EQ(read.chunkCount, index.chunks.size());
  EXPECT_EQ(IndexSizeOf(read), static_cast<int64_t>(indexBytes.size()));
  // Each group names its records' bytes in the index, in order.
  size_t at = kChunkIndexHeaderBytes;
  std::vector<std::string> records;
  const std::vector<ChunkGroup> groups =
      FormGroups(index.chunks, index.params.digestBytes, read.rule, &records);
  ASSERT_EQ(groups.size(), read.groups.size());
  // No offsets are stored: a group's place in the index is the header plus the bytes of all groups
  // before it, which is why at has to be advanced in order.
  for (size_t g = 0; g < groups.size(); ++g) {
    EXPECT_EQ(indexBytes.substr(at, read.groups[g].bytes), records[g]);
    EXPECT_EQ(std::memcmp(read.groups[g].digest, groups[g].digest, read.rule.digestBytes), 0);
    at += read.groups[g].bytes;
  }
}

// The top level with its byte at `at` set to value.
std::string With(std::string bytes, size_t at, uint8_t value) {
  bytes[at] = static_cast<char>(value);
  return bytes;
}

TEST_F(ChunkTopTest, RefusesWhatDoesNotDescribeAnIndex) {
  ChunkTop read;
  ASSERT_TRUE(ParseChunkTop(top, index.contentSize, &read));
  // The offsets follow the layout: 8 bytes of magic, 8 of rule and flags, the copied index header,
  // then an 8-byte group count. A change to the format has to be carried over here and to the
  // fixed positions 7 to 16 in the rows.
  const size_t groupsAt = 8 + 8 + kChunkIndexHeaderBytes + 8;
  const size_t countAt = groupsAt - 8;  // the group count
  const uint8_t firstCount = static_cast<uint8_t>(top[groupsAt]);
  // LEB128 uses the high bit to say that another byte follows. Below 0x80 the count is a single
  // byte, so the next number starts at groupsAt + 1 and the rows can overwrite either one alone.
  ASSERT_LT(firstCount, 0x80);  // one LEB128 byte
  // The first group's entry: a count byte, one or two bytes of its bytes, its digest.
  const size_t entry = 1 + ((top[groupsAt + 1] & 0x80) ? 2 : 1) + read.rule.digestBytes;
  std::string extraGroup = top;  // one group more than the count says
  extraGroup.append(top, groupsAt, entry);
  // Only the low byte of the count is written, which is enough for the few groups of 2 MiB. Unlike
  // extraGroup, whose added entry is left over after the counted ones, this one is read as a group
  // and goes past the chunks the index has.
  std::string oneGroupMore = With(top, countAt, static_cast<uint8_t>(read.groups.size() + 1));
  oneGroupMore.append(top, groupsAt, entry);
  // The row above the cap lowers the rule's limit to one less than the first group holds, clearing
  // the high byte at 13 as well, so the group is intact and only the rule refuses it.
  const struct {
    const char* name;
    std::string bytes;
    int64_t size;
  } cases[] = {
      {"empty", "", index.contentSize},
      {"truncated in the header", top.substr(0, 40), index.contentSize},
      {"truncated in a group", top.substr(0, top.size() - 3), index.contentSize},
      {"a byte more", top + '\0', index.contentSize},
      {"other magic", With(top, 7, '2'), index.contentSize},
      {"no boundary bits", With(top, 8, 0), index.contentSize},
      {"group digests too short", With(top, 9, 2), index.contentSize},
      {"reserved byte set", With(top, 10, 1), index.contentSize},
      {"no chunks a group", With(top, 12, 0), index.contentSize},
      {"index of another size", top, index.contentSize + 1},
      {"index header not one", With(top, 16, 'X'), index.contentSize},
      {"a group more than the count", With(top, countAt, static_cast<uint8_t>(read.groups.size() - 1)),
       index.contentSize},
      {"a group past the index", oneGroupMore, index.contentSize},
      {"groups past their count", extraGroup, index.contentSize},
      {"a group of no chunks", With(top, groupsAt, 0), index.contentSize},
      {"a group with more chunks", With(top, groupsAt, firstCount + 1), index.contentSize},
      {"a group above the cap", With(With(top, 12, firstCount - 1), 13, 0), index.contentSize},
      {"a group with too few bytes", With(top, groupsAt + 1, 1), index.contentSize},
      {"a LEB128 that does not end", With(With(top, groupsAt, 0xFF), groupsAt + 1, 0xFF),
       index.contentSize},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(ParseChunkTop(c.bytes, c.size, &read));
  }
}

TEST_F(ChunkTopTest, NamesEachGroupsStoredLengths) {
  ZChunkIndex zindex;
  // Every third chunk is stored as it is at full length, the others as compressed to half: of
  // three chunks of 4096 bytes the first takes 4096 and the next two 2048 each. The mix makes the
  // sums differ from the plain lengths.
  for (size_t i = 0; i < index.chunks.size(); ++i) {
    const bool raw = i % 3 == 0;
    zindex.chunks.push_back({raw ? index.chunks[i].length : index.chunks[i].length / 2, raw});
    zindex.objectSize += zindex.chunks.back().length;
  }
  const std::string zindexBytes = ZChunkIndexBytes(zindex);
  const std::string withStored = ChunkTopBytes(index, indexBytes, DefaultGroupRule(), &zindex);
  ChunkTop read;
  ASSERT_TRUE(ParseChunkTop(withStored, index.contentSize, &read));
  EXPECT_TRUE(read.storedLengths);
  size_t chunk = 0, at = 16;  // the .zindex's header
  for (const ChunkGroup& group : read.groups) {
    uint64_t stored = 0;
    // chunk is not reset between groups, so each group goes on where the one before it ended.
    for (size_t end = chunk + group.chunks; chunk < end; ++chunk) stored += zindex.chunks[chunk].length;
    EXPECT_EQ(group.storedBytes, stored);
    at += group.zindexBytes;
  }
  // The groups' shares and the header have to cover the .zindex exactly, or later groups would be
  // looked for at the wrong place.
  EXPECT_EQ(at, zindexBytes.size());
  // read still has storedLengths set from the parse above, so the flag must be cleared by a top
  // level without them.
  ASSERT_TRUE(ParseChunkTop(top, index.contentSize, &read));
  EXPECT_FALSE(read.storedLengths);
  // The sections byte says what follows the groups.
  EXPECT_FALSE(ParseChunkTop(With(top, 10, 1), index.contentSize, &read));
  EXPECT_FALSE(ParseChunkTop(With(withStored, 10, 0), index.contentSize, &read));
  EXPECT_FALSE(ParseChunkTop(With(withStored, 10, 2), index.contentSize, &read));
  EXPECT_FALSE(ParseChunkTop(withStored.substr(0, withStored.size() - 1), index.contentSize, &read));
}

TEST_F(ChunkTopTest, OldGroupsAreMatchedByTheirDigestCountAndBytes) {
  ChunkTop read;
  ASSERT_TRUE(ParseChunkTop(top, index.contentSize, &read));
  // The old copy: the same chunks but for one in the third group and one more at the end.
  std::vector<ChunkRecord> old = index.chunks;
  const std::vector<size_t> ends = GroupEnds(index.chunks, read.rule);
  ASSERT_GT(ends.size(), 4u);
  // ends[1] is one past the second group, so it is the first chunk of the third. Only the length
  // changes; the marks depend on the digest, so the group boundaries stay where they were and just
  // this group's digest differs.
  old[ends[1]].length += 1;
  // A chunk at the end can only join the last group or form one of its own, so the groups before
  // it are not affected.
  old.push_back(index.chunks.front());
  std::vector<std::string> oldBytes;
  const GroupMatch match = MatchGroups(read, old, &oldBytes);
  ASSERT_EQ(match.oldGroup.size(), read.groups.size());
  for (size_t g = 0; g < read.groups.size(); ++g) {
    SCOPED_TRACE(g);
    // Exactly the changed group has no counterpart, reported as -1; the groups after it must still
    // be found.
    if (g == 2) {
      EXPECT_EQ(match.oldGroup[g], -1);
      continue;
    }
    if (g + 1 == read.groups.size()) continue;  // the old copy's may have the extra chunk
    // An ASSERT, because -1 cast to an unsigned index on the next line would read far outside
    // oldBytes.
    ASSERT_GE(match.oldGroup[g], 0);
    EXPECT_EQ(oldBytes[static_cast<size_t>(match.oldGroup[g])].size(), read.groups[g].bytes);
  }
}

}  // namespace

namespace {

// The rows come in pairs around the turning point. 64 MiB is not worth the round trip on the fast
// link but is on the slow one, and 32 MiB on the slow link becomes worth it once the stored
// lengths can be fetched by group as well. The first row shows that size does not matter if no top
// level is listed.
TEST(IndexByNeedChoice, TakesTheTopLevelWhereTheRoundTripItAddsPays) {
  static const char kDigest[] = "0000000000000000000000000000000000000000000000000000000000000000";
  const LinkCost fast;                  // 40 ms, 100 Mbit/s: a round trip moves 500 KB
  const LinkCost slow{1e6, 0.04};       // 8 Mbit/s: 40 KB
  const int64_t MiB = 1 << 20;
  // name, content size, top level listed, compressed chunks listed, link, taken
  const struct {
    const char* name;
    int64_t size;
    bool top, zchunks;
    LinkCost link;
    bool taken;
  } cases[] = {
      {"no top level listed", 1024 * MiB, false, false, fast, false},
      {"64 MiB on a fast link", 64 * MiB, true, false, fast, false},
      {"1 GiB on a fast link", 1024 * MiB, true, false, fast, true},
      {"64 MiB on a slow link", 64 * MiB, true, false, slow, true},
      {"32 MiB on a slow link", 32 * MiB, true, false, slow, false},
      {"32 MiB with its stored lengths", 32 * MiB, true, true, slow, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ManifestEntry entry;
    entry.size = c.size;
    // The rows differ in which digests are present, with nullptr for one that is not listed; the
    // text is the same for all. It is static, so the pointers in entry stay valid.
    entry.chunks = kDigest;
    entry.chunktop = c.top ? kDigest : nullptr;
    entry.zchunks = c.zchunks ? kDigest : nullptr;
    EXPECT_EQ(WantsIndexByNeed(entry, c.link), c.taken);
  }
}

}  // namespace
