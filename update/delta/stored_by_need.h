// The stored lengths of compressed chunks fetched by need: where the index
// came by need (update/index_by_need.h) and its top level names each group's
// stored lengths, only the entries of files/<sha256>.zindex for the groups
// that the build's stored runs touch (and their neighbours) are fetched, in
// one request; the other groups get lengths that add up to their stored bytes,
// which no run uses. Any run that would need a group not fetched gives the
// whole .zindex instead. The build's content digest checks the result.
#pragma once

#include <vector>

#include "update/delta/delta_plan.h"

struct ChunkIndex;
struct ChunkTop;
struct DeltaBuild;
struct ZChunkIndex;

// False (logged) when the whole .zindex is to be fetched.
bool FetchStoredLengthsByNeed(DeltaBuild& build, const ChunkTop& top, const ChunkIndex& index,
                              const std::vector<DeltaPiece>& planned, const LinkCost& link,
                              int rangesPerRequest, ZChunkIndex* zindex);
