// vorand-publish pack: turns a game folder into a store for the file server
// (manifest.signed and files/<sha256>).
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
  bool allowOlder = false;  // pack even when created is lower than the store's list's
  std::vector<std::string> seeds;      // relative paths, "/" between folders
  std::vector<std::string> cleanTop;   // name endings, lower case
  std::vector<std::string> cleanDirs;  // relative folders, "\" between folders
  std::vector<std::string> excludes;   // path patterns
  bool chunks = true;                  // write chunk indexes (--no-chunks turns it off)
  int64_t chunksFrom = 1 << 20;        // for contents of at least this size
  bool compress = true;                // write files/<sha256>.z (--no-compress turns it off)
};

// Packs the game folder; 0 when the store is complete, 1 when the pack was
// refused or failed (the message is on stderr and the store keeps no
// temporary file and no new manifest.signed).
int RunPack(const PackOptions& options);
