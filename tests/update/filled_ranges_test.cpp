// The record of a part filled in place and the part writer's in-place
// beginnings, on real files.
#include "update/parts/filled_ranges.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "common/temp_game_folder.h"
#include "download_support.h"
#include "net/sha256.h"
#include "update/list/game_paths.h"
#include "update/parts/part_writer.h"

namespace {

// The stretches in the tests below are cut to this size of 1000: 700 300 ends exactly at the end,
// 900 101 one byte past it.
const std::string kContent = TextContent(1000, 3);

// The first line of a record ties it to one content by digest and size; the stretches that follow
// count only for that content.
std::string Head(const ManifestEntry& entry) {
  return DigestHex(entry) + " " + std::to_string(entry.size) + "\n";
}

TEST(FilledRanges, TheRecordNamesItsStretchesOrNothing) {
  TempGameFolder game;
  const ManifestEntry entry = EntryFor("data/a.bin", kContent);
  const std::u16string part = PartPath(GameFilePath("data/a.bin"));
  // Traced for the unsorted case: 0 100 and 100 50 touch at 100 and become {0, 150}, while 500 100
  // ends at 600 and stays apart from 700 300. A last line without its newline may have lost digits
  // (200 5 could have been 200 500), so it is dropped and the lines before it still count.
  struct Case {
    const char* name;
    std::string text;  // after the head, unless head is false
    bool head;
    bool read;
    std::vector<FilledSpan> spans;
  } cases[] = {
      {"no stretch yet", "", true, true, {}},
      {"sorted and joined where they touch", "500 100\n0 100\n100 50\n700 300\n", true, true,
       {{0, 150}, {500, 100}, {700, 300}}},
      {"overlapping stretches joined", "0 100\n50 100\n", true, true, {{0, 150}}},
      {"a torn last line is left out", "0 100\n200 5", true, true, {{0, 100}}},
      {"past the end", "900 101\n", true, false, {}},
      {"an empty stretch", "0 0\n", true, false, {}},
      {"not numbers", "0 x\n", true, false, {}},
      {"another content", "0 100\n", false, false, {}},
  };
  // The part stays empty through all cases: reading the record doesn't hold its stretches against
  // the length of the part.
  game.Write("data/a.bin.launcher-part", "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The other head still gives the right size of 1000, so it is the digest that has to refuse
    // it.
    const std::string head = c.head ? Head(entry) : std::string(64, '0') + " 1000\n";
    game.Write("data/a.bin.launcher-part.ranges", head + c.text);
    // Filled beforehand, so a record that is refused or has no stretches must also clear what the
    // caller passed in.
    std::vector<FilledSpan> spans{{1, 1}};
    EXPECT_EQ(ReadFilledRanges(part, entry, &spans), c.read);
    ASSERT_EQ(spans.size(), c.spans.size());
    for (size_t i = 0; i < spans.size(); ++i) {
      EXPECT_EQ(spans[i].offset, c.spans[i].offset);
      EXPECT_EQ(spans[i].length, c.spans[i].length);
    }
  }
  ForgetFilledRanges(part);
  std::vector<FilledSpan> spans;
  EXPECT_FALSE(ReadFilledRanges(part, entry, &spans));
  EXPECT_FALSE(game.Exists("data/a.bin.launcher-part.ranges"));
}

TEST(FilledRanges, StretchesAddedAreReadBackAndAReopenedRecordGoesOn) {
  TempGameFolder game;
  const ManifestEntry entry = EntryFor("data/a.bin", kContent);
  const std::u16string part = PartPath(GameFilePath("data/a.bin"));
  // Start must replace what lies at the record's name; had it appended, the head would no longer
  // be the first line and the read below would fail.
  game.Write("data/a.bin.launcher-part.ranges", "left by something else");
  FilledRangesRecord record;
  ASSERT_TRUE(record.Start(part, entry));
  ASSERT_TRUE(record.Add({600, 400}));
  record.Close();
  // Reopen is given no entry, so the head written by Start has to survive it. The stretch {0, 600}
  // added next touches {600, 400}, and both read back as {0, 1000}.
  ASSERT_TRUE(record.Reopen(part));
  ASSERT_TRUE(record.Add({0, 600}));
  record.Close();
  std::vector<FilledSpan> spans;
  ASSERT_TRUE(ReadFilledRanges(part, entry, &spans));
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].offset, 0);
  EXPECT_EQ(spans[0].length, 1000);
}

TEST(FilledRanges, APartFilledInPlaceHasTheListedSizeFromItsStart) {
  TempGameFolder game;
  // Writing any file here makes the data folder, so the part has a folder to be created in.
  game.Write("data/.keep", "");
  const ManifestEntry entry = EntryFor("data/a.bin", kContent);
  std::atomic<int64_t> shared{0};
  PartWriter writer(entry, GameFilePath("data/a.bin"), shared);
  ASSERT_TRUE(writer.BeginInPlace());
  // The part has its full length before any content arrives, so its length tells nothing about
  // progress; that is what the record of stretches is for.
  EXPECT_EQ(game.Read("data/a.bin.launcher-part"), std::string(1000, '\0'));
  // Written out of order, then hashed in order by the filler.
  const auto* bytes = reinterpret_cast<const uint8_t*>(kContent.data());
  ASSERT_TRUE(writer.WriteAt(500, bytes + 500, 500));
  ASSERT_TRUE(writer.WriteAt(0, bytes, 500));
  // SHA-256 depends on the order of the bytes, so the halves can't be hashed in the order they
  // were written above.
  writer.Hasher().Feed(kContent.data(), kContent.size());
  writer.TakeStageBytes(1000, PartBytes::Fetched);
  ASSERT_EQ(writer.Commit(u"wrong").end, PartEnd::Placed);
  EXPECT_EQ(game.Read("data/a.bin"), kContent);
}

TEST(FilledRanges, OnlyAPartOfTheListedSizeGoesOnInPlace) {
  TempGameFolder game;
  const ManifestEntry entry = EntryFor("data/a.bin", kContent);
  std::atomic<int64_t> shared{0};
  PartWriter writer(entry, GameFilePath("data/a.bin"), shared);
  // The length alone decides: 999 right bytes are refused, 1000 wrong ones are accepted.
  const struct {
    const char* name;
    std::string left;
    bool resumed;
  } cases[] = {
      {"none", "", false},
      {"shorter", kContent.substr(0, 999), false},
      {"the listed size", std::string(1000, 'x'), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the case before left; remove reports a missing file by its result and doesn't
    // throw, so the first case passes here too.
    std::filesystem::remove(game.Path("data/a.bin.launcher-part"));
    if (!c.left.empty()) game.Write("data/a.bin.launcher-part", c.left);
    EXPECT_EQ(writer.ResumeInPlace(), c.resumed);
    if (c.resumed) {
      // Two bytes at offset 1 must leave byte 0 and the 997 from offset 3 as they were, which
      // shows that resuming doesn't empty the part.
      ASSERT_TRUE(writer.WriteAt(1, reinterpret_cast<const uint8_t*>("ab"), 2));
      writer.Abandon(PartFate::Keep);
      EXPECT_EQ(game.Read("data/a.bin.launcher-part"), "xab" + std::string(997, 'x'));
    }
  }
}

}  // namespace
