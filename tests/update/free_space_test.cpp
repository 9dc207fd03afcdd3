// What a plan will write: whole files, less the parts that would be resumed,
// and the check against the drive's free space.
#include "update/parts/free_space.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/messages.h"
#include "base/text.h"
#include "common/temp_game_folder.h"
#include "net/sha256.h"
#include "platform/fs.h"
#include "update/parts/part_content.h"

namespace {

ManifestEntry EntryOf(const char* path, int64_t size, const std::string& digest) {
  ManifestEntry entry;
  entry.path = path;
  entry.size = size;
  entry.sha256 = DigestFromHex(digest);
  return entry;
}

}  // namespace

// A part's bytes are taken off only when its record names the digest the plan lists: 4000 of 10000
// bytes then leave 6000. With no record, or with another digest, the file counts in full, even if
// the part is as long as the file.
TEST(FreeSpace, PlanBytesCountWholeFilesLessResumableParts) {
  const std::string own(64, 'a');
  const std::string other(64, 'b');
  struct Case {
    const char* name;
    size_t partBytes;    // 0: no part
    const char* record;  // "" none, or the digest the record names
    int64_t expected;    // of a 10000-byte file
  } cases[] = {
      {"no part", 0, "", 10000},
      {"a part without a record (a crash's, an older launcher's)", 4000, "", 10000},
      {"a part recorded for the content", 4000, own.c_str(), 6000},
      {"a part recorded for another content", 4000, other.c_str(), 10000},
      {"a part as long as the file", 10000, "", 10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so that one case's part and record can't count in the next.
    TempGameFolder folder;
    const ManifestEntry entry = EntryOf("data/a.bin", 10000, own);
    if (c.partBytes) folder.Write("data/a.bin.launcher-part", std::string(c.partBytes, 'x'));
    if (*c.record) folder.Write("data/a.bin.launcher-part.sha256", std::string(c.record) + "\n");
    const ManifestEntry second = EntryOf("b.bin", 500, other);
    // b.bin has no part, so its 500 bytes come on top in full: the recorded case must give 6000 +
    // 500 = 6500.
    EXPECT_EQ(PlanBytesToWrite({&entry, &second}), c.expected + 500);
  }
}

TEST(FreeSpace, APlanThatDoesNotFitGivesTheTextWithBothSizes) {
  TempGameFolder folder;
  uint64_t free = 0;
  // Only the call's success matters; the figure itself is not compared with anything.
  ASSERT_TRUE(plat::FreeSpace(GameFolder, &free));
  const ManifestEntry small = EntryOf("a.bin", 1000, std::string(64, 'a'));
  // The marker shows that a plan that fits leaves the text alone.
  std::u16string text = u"untouched";
  EXPECT_TRUE(PlanFitsOnDrive({&small}, &text));
  EXPECT_EQ(text, u"untouched");
  // More than any drive here holds.
  const ManifestEntry huge = EntryOf("b.bin", int64_t{1} << 60, std::string(64, 'b'));
  EXPECT_FALSE(PlanFitsOnDrive({&small, &huge}, &text));
  EXPECT_EQ(text.rfind(u"Not enough space: ", 0), 0u) << WideToUtf8(text);
  // The size is formatted from the sum of both entries, 2^60 + 1000, not from the larger one
  // alone.
  EXPECT_NE(text.find(FormatSize((int64_t{1} << 60) + 1000)), std::u16string::npos)
      << WideToUtf8(text);
}
