// A chunk index fetched by need: where the list names the index's top level
// (files/<sha256>.ctop, update/chunk_top.h) and fetching the index whole
// would cost more than the round trip the top level adds, the top level is
// fetched, the old copy cut and formed into groups by the top level's rule,
// and only the byte ranges of files/<sha256>.chunks that hold groups the old
// copy lacks are asked for, several in one request. The groups the old copy
// has are taken from its own records. The index made so must have the list's
// digest of the whole index, so that nothing a top level or a range says is
// trusted further than the list's signature reaches.
#pragma once

#include <string>
#include <vector>

#include "update/delta/chunker.h"
#include "update/fetch/range_cost.h"

class HttpSession;
struct ChunkIndex;
struct ChunkTop;
struct DeltaBuild;
struct ManifestEntry;

// The link the index's choices are made for: what the session has seen, at
// most the run's rate limit (maxrate=), under which bytes cost more time.
LinkCost IndexLink(const HttpSession& session);

// Whether the top level is worth a try: listed, and fetching the index whole
// (with the .zindex where the list names compressed chunks; their sizes
// estimated from the content's) costs more over the link than the top level
// with a round trip more.
bool WantsIndexByNeed(const ManifestEntry& entry, const LinkCost& link);

// Which group of the old copy (its chunks formed into groups by the top
// level's rule, their records' bytes in *oldGroupBytes) each group of the top
// level is: the same chunk count, bytes and digest.
struct GroupMatch {
  std::vector<int64_t> oldGroup;  // per group of the top level: the old copy's group, or -1
};
GroupMatch MatchGroups(const ChunkTop& top, const std::vector<ChunkRecord>& oldChunks,
                       std::vector<std::string>* oldGroupBytes);

enum class IndexByNeed {
  Built,          // *index is the listed index, *oldChunks the old copy cut by its
                  // parameters, *top its top level
  FetchWhole,     // logged: fetch the index whole instead (*oldChunks, when not empty, the
                  // old copy cut by *cutWith)
  OldUnreadable,  // the old copy could not be cut
};

IndexByNeed FetchIndexByNeed(DeltaBuild& build, ChunkIndex* index,
                             std::vector<ChunkRecord>* oldChunks, ChunkParams* cutWith,
                             ChunkTop* top);

// The ranges of the object at path appended to *bytes, up to `most` in a
// request; false with *problem when an answer is not exactly the bytes asked
// for. Every byte received counts as fetched.
bool FetchRangesToMemory(DeltaBuild& build, const std::u16string& path,
                         const std::vector<ByteRange>& ranges, size_t most, std::string* bytes,
                         std::u16string* problem);
