// The plan of a delta build, worked out from the chunks alone (no network, no
// disk): which stretches of the new content are copied from the old copy and
// which are fetched, how the fetched ones are merged for the link, and the
// steps a build takes in output order, each a copy from the old copy or one
// request with the copies that lie between its ranges. The executors
// (update/delta_executor.h) carry the steps out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "update/fetch/range_cost.h"

struct ChunkIndex;
struct ChunkRecord;
struct ZChunkIndex;

// A stretch of the new content: copied from the old copy at oldOffset, or
// fetched (oldOffset -1).
struct DeltaPiece {
  int64_t offset = 0;
  int64_t length = 0;
  int64_t oldOffset = -1;
};

// The new content (index) as pieces, given the chunks of the old copy in
// order. Digests are short, so a chunk is taken from the old copy only
// together with a neighbour that matches the old chunk's neighbour on the same
// side. Neighbouring fetched chunks are one piece (one range request), and so
// are neighbouring chunks copied from one stretch of the old copy.
std::vector<DeltaPiece> PlanDeltaPieces(const ChunkIndex& index,
                                        const std::vector<ChunkRecord>& oldChunks);

// The pieces with every copied stretch between two fetched ones that is
// cheaper to fetch than to skip (WorthMerging, up to rangesPerRequest ranges
// in a request) fetched along with its neighbours, as one piece.
std::vector<DeltaPiece> MergeDeltaPieces(const std::vector<DeltaPiece>& pieces,
                                         const LinkCost& link, int rangesPerRequest);

// The requests the fetched pieces take: one each, or with multiRange as many
// as go in requests of up to kMostRangesPerRequest ranges.
int64_t DeltaRequests(const std::vector<DeltaPiece>& pieces, bool multiRange);
// The same for requests of up to rangesPerRequest ranges.
int64_t DeltaRequestsOf(const std::vector<DeltaPiece>& pieces, size_t rangesPerRequest);

// Compressed chunks of one request are received into a file beside the part
// before they are restored: at most this many bytes a request.
constexpr int64_t kMostStoredBatch = 16 << 20;

// Where each chunk starts, in the content and in the .zchunks object; one
// more entry than chunks, the ends.
struct ChunkStarts {
  std::vector<int64_t> content;
  std::vector<int64_t> stored;
};
ChunkStarts StartsOf(const ChunkIndex& index, const ZChunkIndex& zindex);

// The chunks [first, end) of a piece that begins and ends on chunks.
struct ChunkSpan {
  size_t first = 0;
  size_t end = 0;
};
ChunkSpan ChunksOf(const DeltaPiece& piece, const ChunkStarts& starts);
// The bytes of the .zchunks object that hold such a piece's chunks.
ByteRange StoredBytes(const DeltaPiece& piece, const ChunkStarts& starts);

// The pieces (as PlanDeltaPieces gives them) for a build from compressed
// chunks: the fetched ones merged by the link's cost over their stored bytes
// and cut so that none holds more than kMostStoredBatch stored bytes (a chunk
// at least), each such run one fetched piece; a copied piece that a merged
// run covers is fetched with it.
std::vector<DeltaPiece> PlanStoredPieces(const std::vector<DeltaPiece>& pieces,
                                         const ChunkStarts& starts, const LinkCost& link,
                                         int rangesPerRequest);

// One step of a build, in output order: a piece copied from the old copy, or
// one request: the fetched pieces it asks for, in order, with the copied
// pieces that lie between them.
struct DeltaStep {
  std::vector<DeltaPiece> pieces;
  bool Fetches() const { return pieces.front().oldOffset < 0; }
};

// The steps from cursor on (the bytes of the content already in the part; the
// piece it ends inside is cut there). A request asks for up to
// rangesPerRequest fetched pieces; with stored (a build from compressed
// chunks) also for at most kMostStoredBatch of their stored bytes, its first
// piece at least.
std::vector<DeltaStep> PlanDeltaSteps(const std::vector<DeltaPiece>& pieces, int64_t cursor,
                                      size_t rangesPerRequest,
                                      const ChunkStarts* stored = nullptr);
