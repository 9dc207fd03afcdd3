// The pack's patches from the last builds: its options on the command line
// and the base lists (the store's current list, then the lists given with
// --patch-base), each checked against the signing key.
#pragma once

#include <map>
#include <string>
#include <vector>

struct PackOptions;
struct PublishedList;
struct SigningKey;
class PublishingLockFile;

// Reads --patches-from, --no-patches, --patch-level and --patch-base into
// options; empty, or what is wrong with them.
std::string ReadPatchOptions(std::map<std::string, std::vector<std::string>>& values,
                             PackOptions* options);

// Gives the list's files their patches (tools/publish/patch_store.h) when
// the options ask for them. The store's current list is a base when it reads
// and carries the key's signature; a given list that does not is refused.
// False (after saying why) when the pack is to fail.
bool AddPackPatches(const PackOptions& options, const SigningKey& key,
                    const std::u16string& filesFolder, PublishedList* list,
                    PublishingLockFile& lock);
