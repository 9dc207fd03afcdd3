// The store's patches against the list: each listed patch object is there
// with its listed size and digest, and where its base content is in the
// store, decoding it from that base gives the entry's content. And the names
// prune keeps for them.
#pragma once

#include <functional>
#include <set>
#include <string>

struct Manifest;

// Checks every listed patch on several cores; say gets one line per problem
// (it may be called from several threads at once, one call at a time).
void CheckListedPatches(const std::u16string& store, const Manifest& manifest,
                        const std::function<void(const std::string&)>& say);

// Whether a name in files/ has the form of a patch: "<64 lowercase hex>.from-<64 lowercase hex>.zst".
bool IsPatchObjectName(const std::u16string& name);

// Adds the names (below files/) of the list's patches.
void AddListedPatchNames(const Manifest& manifest, std::set<std::u16string>* names);
