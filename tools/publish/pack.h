// vorand-publish pack: turns a game folder into a store for the file server
// (manifest.signed, files/<sha256> and
// packs/<sha256>).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PackOptions {
  std::u16string game;   // folder, ending in "\"
  std::u16string store;  // folder, ending in "\"
  std::u16string keyFile;
  std::string gameShown, storeShown, keyFileShown;  // as given, for messages
  std::string build;
  std::string note;
  int64_t created = 0;
  // created came from --created; otherwise it is now, raised above the store's
  // current list's when that is not lower, so that two lists never share one.
  bool createdGiven = false;
  // pack even when created is lower than the store's list's, or equal to it
  // for another list
  bool allowOlder = false;
  std::vector<std::string> seeds;      // relative paths, "/" between folders
  std::vector<std::string> cleanTop;   // name endings, lower case
  std::vector<std::string> cleanDirs;  // relative folders, "\" between folders
  std::vector<std::string> excludes;   // path patterns
  bool chunks = true;                  // write chunk indexes (--no-chunks turns it off)
  int64_t chunksFrom = 1 << 20;        // for contents of at least this size
  bool compress = true;                // write files/<sha256>.z (--no-compress turns it off)
  bool packs = true;                   // write packs/<sha256> (--no-packs turns it off)
  // Patches from the last builds (tools/publish/patch_store.h): --no-patches
  // turns them off, --patches-from sets the least size, --patch-level zstd's
  // level, and each --patch-base names an older list to patch from too.
  bool patches = true;
  int64_t patchesFrom = 1 << 20;
  int patchLevel = 19;
  std::vector<std::u16string> patchBases;
  std::vector<std::string> patchBasesShown;
  // --channel: the list goes to channels/<channel>/manifest.signed, beside the
  // main list, which stays as it is; the contents are shared in files/ and
  // packs/. Empty: the main list.
  std::u16string channel;
  // --release-at: the list of the next build, published ahead of its release
  // as next/manifest.signed (of the main list or the channel), which launchers
  // pre-load from and install at this time (seconds since 1970); the current
  // list stays as it is. 0: a list for now.
  int64_t releaseAt = 0;
  bool zchunks = false;                // .zchunks/.zindex instead of .zoffsets (--zchunks)
  int level = 6;                       // of deflate for files/<sha256>.z (--level)
  std::vector<std::string> nextKeys;   // public keys announced (--next-key), 128 lowercase hex
  int64_t expiresDays = 0;             // the list expires this many days after created; 0: never
};

// The seconds in a day, of --expires.
constexpr int64_t kSecondsPerDay = 24 * 60 * 60;
// The folder of the list the pack writes (ending in "\\").
std::u16string PackListFolder(const PackOptions& options);

// The list the pack writes: the store's manifest.signed, or its channel's;
// next/manifest.signed below either for a list with a release time.
std::u16string PackListPath(const PackOptions& options);

// Seconds since 1970 by the system clock: the default "created".
int64_t NowSeconds();

// Packs the game folder; 0 when the store is complete, 1 when the pack was
// refused or failed (the message is on stderr and the store keeps no
// temporary file and no new manifest.signed). Refused before anything is
// written: a key file or store inside the game folder (or the key inside the
// store), a game file that is a private key or a store's list, a created
// value more than a day ahead, clean rules that match the launcher's own
// files.
int RunPack(const PackOptions& options);
