// The pass of a pack that writes the store's objects: the contents' copies,
// chunk indexes, compressed objects and packs, all from the game's files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/publish/game_walk.h"
#include "tools/publish/pack_store.h"

struct PackPlan;
struct PublishedList;
class PublishingLockFile;

// What the pass made, in the order of the plan's lists.
struct StoredObjects {
  std::vector<std::string> indexDigests;  // per toIndex
  std::vector<int64_t> compressedSizes;   // per toCompress; 0 when it saved too little
  std::vector<WrittenPack> packs;         // per split
};

// Writes what the plan asks for into store (ending in "\"; files/ exists)
// over all cores, showing progress and keeping the lock fresh. False (after
// saying why) when one object cannot be written.
bool WriteStoreObjects(const PackPlan& plan, const std::vector<GameFile>& found,
                       const PublishedList& list, const std::u16string& store,
                       PublishingLockFile& lock, StoredObjects* stored);

// How many compressed objects and packs the pass wrote anew.
struct NewObjects {
  size_t compressed = 0;
  size_t packs = 0;
};

// Gives the files of list their chunk index, compressed object and pack
// member, and the list its packs. The plan's indexDigests and compressedSizes
// then hold the made ones too.
NewObjects RecordStoreObjects(const StoredObjects& stored, PackPlan* plan, PublishedList* list);
