#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/own_names.h"
#include "base/text.h"
#include "core/process_values.h"
#include "platform/folder_lock.h"
#include "update/check/hash_cache.h"
#include "update/guard/folder_rights.h"
#include "update/list/channel_floors.h"
#include "update/list/game_paths.h"
#include "update/list/rollback_guard.h"
#include "update/parts/filled_ranges.h"
#include "update/run/preload.h"
#include "update/run/sweep.h"

namespace {

// The components name their files themselves; the sweep, the rights change
// and the publishing tool know them only from the table, so a file renamed in
// its component and not in the table would be swept, taken or published.
TEST(OwnNamesAgree, TheFilesOfTheComponentsAreTheTablesNames) {
  const std::u16string savedFolder = GameFolder;
  GameFolder = u"D:\\Game\\";
  const struct {
    std::u16string path;
    OwnKind kind;
  } cases[] = {
      {HashCacheFilePath(), OwnKind::State},
      {CreatedFloorFilePath(), OwnKind::State},
      {ChannelFloorsFilePath(), OwnKind::State},
      {PreloadFolderPath().substr(0, PreloadFolderPath().size() - 1), OwnKind::PreloadFolder},
      {GameFolder + kRightsMarkerName, OwnKind::State},
      {GameFolder + kAsideFolderName, OwnKind::AsideFolder},
      {GameFolder + plat::kFolderLockName, OwnKind::FolderLock},
      {PartPath(GameFilePath("vorand.bin")), OwnKind::Part},
      {PartPath(GameFilePath("data/map.bin")), OwnKind::Part},
      {FilledRangesPath(PartPath(GameFilePath("data/map.bin"))), OwnKind::PartRecord},
  };
  for (const auto& c : cases) {
    const OwnName* own = OwnNameOf(GameFileKey(c.path), u"");
    EXPECT_EQ(own ? std::optional(own->kind) : std::nullopt, c.kind) << WideToUtf8(c.path);
  }
  GameFolder = savedFolder;
}

}  // namespace
