// Patches from the last builds in the store: for each large content of the
// new list whose path held another content in a base list (the store's
// current list, the build before this one, and any older lists given), the
// patch from that content, files/<sha256>.from-<base sha256>.zst, listed in
// the entry's "patches". Written only where it saves enough against the
// compressed object; a patch already in the store is kept as it is.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/publish/patch_make.h"

struct PublishedList;
struct Manifest;

// Contents from this size on get patches unless told otherwise.
constexpr int64_t kDefaultPatchesFrom = 1 << 20;
// A patch is kept only when it is at most this share (in percent) of the
// compressed object (of the content, when none): below that the chunk delta
// is about as cheap.
constexpr int64_t kPatchMostPercent = 75;

// The memory the patches made at once may hold together (a single patch of
// two large contents may take more, alone).
constexpr int64_t kPatchMemoryBudget = int64_t{4} << 30;

struct PatchOptions {
  int64_t from = kDefaultPatchesFrom;
  int level = kDefaultPatchLevel;
};

// The listed contents of a base list by path, as the list names them.
struct BaseContent {
  std::string path;
  std::string sha256;
  int64_t size = 0;
};

// The entries of a list read with ReadManifest, for AddPatches.
std::vector<BaseContent> BaseContentsOf(const Manifest& manifest);

// Gives the files of list their patches against the base lists' contents
// that are in filesFolder (raw, files/<sha256>), made on several cores with
// tick called meanwhile. False (after saying why) when a patch cannot be made
// or written.
bool AddPatches(const std::u16string& filesFolder, const PatchOptions& options,
                const std::vector<std::vector<BaseContent>>& bases, PublishedList* list,
                const std::function<void()>& tick);
