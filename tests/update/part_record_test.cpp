// When a part gets the record of its content beside it: only where the part
// may outlive its attempt, and a part is resumed only with the record of the
// entry's content.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "common/temp_game_folder.h"
#include "download_support.h"
#include "update/list/game_paths.h"
#include "update/parts/part_content.h"
#include "update/parts/part_writer.h"

namespace {

// Placed ends with Commit, Kept and Deleted with Abandon. RunStops calls neither: the writer is
// just destroyed, with its part still begun.
enum class End { Placed, Kept, Deleted, RunStops };

TEST(PartRecord, WrittenOnlyWhereThePartMayOutliveItsAttempt) {
  const std::string small = "a small file's bytes";
  // A part of this size gets its record as soon as it is begun; the small content above stays
  // below it.
  const std::string large(kRecordedPartSize, 'L');
  struct Case {
    const char* name;
    const std::string* content;
    bool copy;             // BeginCopy: the old file's bytes, never the content's
    bool recordWhileBegun; // a record lies beside the part while it is written
    End end;
    bool partAfter;
    bool recordAfter;
  } cases[] = {
      {"a small file placed in one go never has one", &small, false, false, End::Placed, false,
       false},
      {"a large file's part has one from its start", &large, false, true, End::Placed, false,
       false},
      {"a small file's kept part gets one", &small, false, false, End::Kept, true, true},
      {"a small file's part left by a stopped run gets one", &small, false, false, End::RunStops,
       true, true},
      {"a deleted part leaves none", &large, false, true, End::Deleted, false, false},
      {"a copy of the old file never has one", &large, true, false, End::RunStops, true, false},
      {"a kept copy never has one", &small, true, false, End::Kept, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempGameFolder folder;
    const ManifestEntry entry = EntryFor("a.bin", *c.content);
    std::atomic<int64_t> shared{0};
    {
      // The writer has a block of its own, so its destructor has run before the folder is checked
      // below. For RunStops that is all the ending there is.
      PartWriter writer(entry, GameFilePath("a.bin"), shared);
      // A record says whose content the part's bytes belong to, and a later run resumes on its
      // word. A copy starts with the old file's bytes, so a record beside it would let them pass
      // for the start of the new content.
      ASSERT_TRUE(c.copy ? writer.BeginCopy() : writer.BeginFresh());
      EXPECT_EQ(folder.Exists("a.bin.launcher-part.sha256"), c.recordWhileBegun);
      // Only a part to be placed needs the whole content; five bytes leave the others unfinished,
      // as a broken download would.
      const size_t written = c.end == End::Placed ? c.content->size() : 5;
      ASSERT_TRUE(writer.Write(reinterpret_cast<const uint8_t*>(c.content->data()), written));
      if (c.end == End::Placed) EXPECT_EQ(writer.Commit(u"wrong").end, PartEnd::Placed);
      if (c.end == End::Kept) EXPECT_TRUE(writer.Abandon(PartFate::Keep));
      if (c.end == End::Deleted) EXPECT_TRUE(writer.Abandon(PartFate::Delete));
    }
    EXPECT_EQ(folder.Exists("a.bin.launcher-part"), c.partAfter);
    // For a small file that is kept or left behind, the record was absent after the start and is
    // there now: it is written late, once the part is known to stay.
    EXPECT_EQ(folder.Exists("a.bin.launcher-part.sha256"), c.recordAfter);
    if (c.end == End::Placed) EXPECT_EQ(folder.Read("a.bin"), *c.content);
  }
}

// The ten bytes on disk are right in every case, so the record alone decides whether they are
// used.
TEST(PartRecord, OnlyAPartWithTheContentsRecordIsResumed) {
  const std::string content = "the listed content, twenty-odd bytes";
  struct Case {
    const char* name;
    const char* record;  // "" none, "own", "other"
    int64_t resumedFrom;
  } cases[] = {
      {"the content's record", "own", 10},
      {"no record: a crash's or an older launcher's part", "", 0},
      {"another content's record", "other", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempGameFolder folder;
    const ManifestEntry entry = EntryFor("a.bin", content);
    folder.Write("a.bin.launcher-part", content.substr(0, 10));
    if (std::string(c.record) == "own") folder.Write("a.bin.launcher-part.sha256", DigestHex(entry));
    // As long as a real SHA-256 in hex, but not this content's, so it is refused for its value and
    // not for its form.
    if (std::string(c.record) == "other")
      folder.Write("a.bin.launcher-part.sha256", std::string(64, 'e'));
    EXPECT_EQ(ResumableBytes(GameFilePath("a.bin") + u".launcher-part", entry), c.resumedFrom);
    std::atomic<int64_t> shared{0};
    PartWriter writer(entry, GameFilePath("a.bin"), shared);
    // Succeeds with nothing to resume as well, and then starts from an empty part. The content is
    // 36 bytes: 26 are still to be written after the ten resumed, or all 36 from 0.
    ASSERT_TRUE(writer.BeginResumed());
    EXPECT_EQ(writer.Size(), c.resumedFrom);
    const std::string rest = content.substr(static_cast<size_t>(c.resumedFrom));
    ASSERT_TRUE(writer.Write(reinterpret_cast<const uint8_t*>(rest.data()), rest.size()));
    EXPECT_EQ(writer.Commit(u"wrong").end, PartEnd::Placed);
    // Had the ten refused bytes stayed in the part, writing the whole content after them would not
    // give this file.
    EXPECT_EQ(folder.Read("a.bin"), content);
    EXPECT_FALSE(folder.Exists("a.bin.launcher-part.sha256"));
  }
}

}  // namespace
