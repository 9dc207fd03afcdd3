// vorand-publish prune: removes from a store's files/ and packs/ the objects that no kept
// file list refers to, so that an operator can keep the last few builds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/manifest_signature.h"

// The kept lists are the store's manifest.signed, every channel's
// channels/NAME/manifest.signed and the given copies of older ones (of any
// channel); each must carry a valid signature of one of the public keys
// (after a key rotation the older lists are signed with the older keys), or nothing
// is removed. Only names of the store's own form are ever removed (64
// lowercase hexadecimal characters, alone or followed by ".z" or ".chunks")
// whose digest no kept list names, the patches "<sha256>.from-<sha256>.zst"
// that no kept list's entry names (a listed patch stays while its base
// content goes: a player's old copy may still be of that build), and in
// packs/ the packs (named by their
// digest alone) that no kept list names; anything else there stays. With dryRun
// the names are printed and nothing is removed. 0 when done, 1 otherwise.
int RunPrune(const std::u16string& store, const std::vector<PublicKey>& publicKey,
             const std::vector<std::u16string>& keptLists, const std::vector<std::string>& shown,
             bool dryRun);
