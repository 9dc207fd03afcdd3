// The top level of a chunk index, the file "files/<sha256>.ctop" beside the
// chunk index (update/chunk_index.h) of a large content: it cuts the index's
// chunk records into groups and names each group by its size in the index and
// a digest of its records' bytes, so that a launcher that cuts its old copy of
// the file into the same groups fetches only the byte ranges of the index
// that hold groups its old copy lacks. The signed list names its SHA-256
// ("chunktop").
//
// A group ends after a chunk whose first two digest bytes, read as a
// little-endian number, have their low `boundary bits` set, or after `most
// chunks` chunks, and with the index's last chunk. The rule looks at the
// chunk alone, so an insert or a cut changes the groups around it and no
// other.
//
// Where the store has the content's compressed chunks (update/zchunk_index.h),
// the top level also names each group's stored lengths in files/<sha256>.zindex
// (the bytes of its entries there) and the bytes its chunks take in
// files/<sha256>.zchunks, so that only the stored lengths around the chunks a
// build fetches are asked for too.
//
// Layout (integers little-endian):
//   "VCHUNKT1"                               8 bytes
//   boundary bits, group digest width        2 x u8
//   sections                                 u8: 1 when the stored lengths follow
//   zero                                     u8
//   most chunks a group                      u32
//   the chunk index's own 48-byte header     (its parameters, size, count)
//   group count                              u64
//   per group: chunk count (LEB128), the records' bytes in the index
//   (LEB128), the first `group digest width` bytes of their SHA-256
//   with the stored lengths, then per group: the bytes of its entries in the
//   .zindex (LEB128), the bytes of its chunks in the .zchunks (LEB128)
// Group g's records lie in the index from 48 + the bytes of the groups before
// it; the groups' counts add up to the index's chunk count and their bytes to
// the index's size less its header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "update/delta/chunker.h"
#include "update/list/chunk_index.h"

constexpr size_t kMostGroupDigestBytes = 16;

struct GroupRule {
  uint8_t boundaryBits = 0;
  uint8_t digestBytes = 0;  // of each group's digest
  uint32_t mostChunks = 0;
};

// What the publishing tool writes: groups of about 32 chunks, at most 128.
GroupRule DefaultGroupRule();

struct ChunkGroup {
  uint32_t chunks = 0;        // records in the group
  uint32_t bytes = 0;         // their bytes in the index
  uint8_t digest[kMostGroupDigestBytes] = {};
  uint32_t zindexBytes = 0;   // its entries' bytes in the .zindex (with stored lengths)
  uint64_t storedBytes = 0;   // its chunks' bytes in the .zchunks (with stored lengths)
};

struct ChunkTop {
  GroupRule rule;
  std::string indexHeader;  // the chunk index's first 48 bytes
  ChunkParams params;       // read from that header
  int64_t contentSize = 0;
  uint64_t chunkCount = 0;
  bool storedLengths = false;  // the groups name their stored lengths
  std::vector<ChunkGroup> groups;
};

struct ZChunkIndex;

// Where each group ends: the number of chunks before the end of each, by the
// rule, for chunks in order.
std::vector<size_t> GroupEnds(const std::vector<ChunkRecord>& chunks, const GroupRule& rule);

// The first digestBytes bytes of the SHA-256 of a group's records.
void GroupDigest(const std::string& records, uint8_t digestBytes, uint8_t* out);

// The groups of chunks (records of digestBytes digest bytes), each with its
// records' bytes in *groupBytes when that is not null.
std::vector<ChunkGroup> FormGroups(const std::vector<ChunkRecord>& chunks, uint8_t digestBytes,
                                   const GroupRule& rule,
                                   std::vector<std::string>* groupBytes = nullptr);

// The top level of an index: its bytes (the index's own, which begin with the
// header this copies), with the stored lengths of zindex when it is not null.
std::string ChunkTopBytes(const ChunkIndex& index, const std::string& indexBytes,
                          const GroupRule& rule, const ZChunkIndex* zindex = nullptr);

// Largest top level the launcher accepts for a content of that size.
size_t ChunkTopLimit(int64_t contentSize);

// Reads a top level for a content of contentSize bytes; false when it is not
// in the form above, its rule or the header's parameters are outside what the
// launcher accepts, or its groups do not add up to the index it describes.
bool ParseChunkTop(const std::string& bytes, int64_t contentSize, ChunkTop* top);

// The size of the index the top level describes.
int64_t IndexSizeOf(const ChunkTop& top);
