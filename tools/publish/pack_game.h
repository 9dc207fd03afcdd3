// The game side of a pack: which files the list will name, their sizes and
// their digests, read before anything is written into the store.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/publish/game_walk.h"

struct PackOptions;
struct PublishedList;
class PublishingLockFile;

// Walks the game folder into found and gives list its build, note, created,
// clean rules and one file per found file (path, seed, size); *totalBytes is
// the sum of the sizes. False (after saying why) when a file cannot be
// published or read, or a --seed names none.
bool ListGameFiles(const PackOptions& options, std::vector<GameFile>* found, PublishedList* list,
                   int64_t* totalBytes);

// Gives each file of list its digest, over all cores, showing progress and
// keeping the lock fresh. False (after saying why) when a file cannot be read,
// changed size since it was listed, or must not be published.
bool HashGameFiles(const std::vector<GameFile>& found, int64_t totalBytes,
                   PublishingLockFile& lock, PublishedList* list);
