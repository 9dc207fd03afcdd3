// Writes the body of the file list as JSON (the launcher itself only reads it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A patch from an earlier build's content: files/<sha256>.from-<from>.zst.
struct PublishedPatch {
  std::string from;    // the base content's SHA-256
  int64_t size = 0;
  std::string sha256;  // the patch's
};

struct PublishedFile {
  std::string path;    // relative, UTF-8, "/" between folders
  int64_t size = 0;
  std::string sha256;  // 64 lowercase hex characters
  bool seed = false;
  std::string chunks;  // SHA-256 of files/<sha256>.chunks, or empty when there is none
  int64_t compressed = 0;  // size of files/<sha256>.z, or 0 when there is none
  // The pack that also holds the content (its number in PublishedList::packs)
  // and its member there; -1 when there is none.
  int64_t pack = -1;
  int64_t packOffset = 0, packLength = 0;
  std::string zchunks{};  // SHA-256 of files/<sha256>.zindex, or empty when there is none
  std::vector<PublishedPatch> patches{};  // "patches"; left out when empty
  std::string zoffsets{};  // SHA-256 of files/<sha256>.zoffsets, or empty when there is none
  std::string chunktop{};  // SHA-256 of files/<sha256>.ctop, or empty when there is none
};

struct PublishedPack {
  std::string sha256;  // of packs/<sha256>
  int64_t size = 0;
};

struct PublishedList {
  std::string build;
  std::string note;
  int64_t created = 0;
  int64_t expires = 0;                // "expires", seconds since 1970; left out when 0
  std::vector<std::string> nextKeys;  // "nextKeys", 128 hex each; left out when empty
  int64_t releaseAt = 0;  // "release_at", left out at 0
  std::vector<PublishedPack> packs;  // "packs", before "files"; left out when empty
  std::vector<PublishedFile> files;  // written in the given order
  std::vector<std::string> cleanTop;
  std::vector<std::string> cleanDirs;
};

// The text as a JSON string literal, quotes included. Control characters,
// quotes and backslashes are escaped; other bytes are copied as they are.
std::string JsonQuote(const std::string& text);

// {"format":1,"build":...,"note":...,"created":N[,"expires":N][,"nextKeys":[...]],
//  "files":[...],"clean":{"top":[...],"dirs":[...]}}
std::string ManifestBodyText(const PublishedList& list);

// ,"expires":N and ,"nextKeys":[...] as the body holds them after "created"
// (empty for what is not there).
std::string ExpiryAndKeysText(int64_t expires, const std::vector<std::string>& nextKeys);
