// A temporary of the launcher's that someone marked read-only (planted, or
// left by another program) is removed by every way that removes temporaries:
// on Windows a read-only mark refuses a plain delete, and a part that stays
// refuses the new part and makes the rights walk fail at every start. On
// Linux the mode never keeps a file from being removed; there only the
// resume's refusal of a read-only part is more than trivial. (The rights
// walk removes another user's temporary through the same delete; Wine reads
// every file as owned by the token that asks, so the walk never meets one
// there.)
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

#include "base/game_links.h"
#include "common/temp_game_folder.h"
#include "core/process_values.h"
#include "platform/fs.h"
#include "update/list/game_paths.h"
#include "update/list/manifest.h"
#include "update/parts/part_writer.h"

namespace {

constexpr char kListed[] = "data/a.bin";
constexpr char kPart[] = "data/a.bin.launcher-part";

std::u16string PartOnDisk() { return PartPath(GameFilePath(kListed)); }

// Plants a read-only part of two bytes beside the listed file.
void PlantReadOnlyPart(const TempGameFolder& folder) {
  folder.Write(kPart, "xx");
  ASSERT_TRUE(plat::SetReadOnlyAttribute(PartOnDisk()));
  plat::FileAttributes attributes;
  ASSERT_TRUE(plat::QueryAttributes(PartOnDisk(), &attributes));
  ASSERT_TRUE(attributes.readOnly);
}

// A new part where the read-only one was: the writer's begin removes it
// first and makes its own (which holds what is written, not the planted
// bytes). A read-only part shorter than the listed file is not resumed
// either: the launcher never marks its parts, and Windows would refuse to go
// on writing one.
bool BeginsAfreshOverIt(bool resumed, int64_t listedSize) {
  ManifestEntry entry;
  entry.path = kListed;
  entry.size = listedSize;
  std::atomic<int64_t> shared{0};
  PartWriter writer(entry, GameFilePath(kListed), shared);
  if (!(resumed ? writer.BeginResumed() : writer.BeginFresh())) return false;
  const uint8_t byte = 'n';
  const bool written = writer.Write(&byte, 1);
  writer.File().Close();
  return written;
}

TEST(ReadOnlyTemporaries, EveryWayOfRemovingATemporaryRemovesAReadOnlyOne) {
  struct Case {
    const char* name;
    std::function<bool()> remove;
    const char* after;  // what the part holds afterwards; nullptr: no part
  } cases[] = {
      {"the file layer's delete", [] { return plat::DeleteFile(PartOnDisk()); }, nullptr},
      {"the removal of a left temporary", [] { return RemoveLeftTemporary(PartOnDisk()); },
       nullptr},
      {"a fresh part", [] { return BeginsAfreshOverIt(false, 2); }, "n"},
      {"a part as long as the listed file", [] { return BeginsAfreshOverIt(true, 2); }, "n"},
      {"a shorter part", [] { return BeginsAfreshOverIt(true, 10); }, "n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempGameFolder folder;
    PlantReadOnlyPart(folder);
    EXPECT_TRUE(c.remove());
    if (c.after) {
      EXPECT_EQ(folder.Read(kPart), c.after);
    } else {
      EXPECT_FALSE(folder.Exists(kPart));
    }
  }
}

// The file layer's delete takes the file's own name only: a folder stays,
// and so does a file that is not there.
TEST(ReadOnlyTemporaries, TheDeleteOfTheFileLayerLeavesFolders) {
  TempGameFolder folder;
  folder.Write("data/inner/kept.bin", "k");
  EXPECT_FALSE(plat::DeleteFile(GameFolder + u"data\\inner"));
  EXPECT_EQ(folder.Read("data/inner/kept.bin"), "k");
  EXPECT_FALSE(plat::DeleteFile(GameFolder + u"data\\missing.bin"));
}

}  // namespace
