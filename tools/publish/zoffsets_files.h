// The chunk offsets of compressed objects in the store: files/<sha256>.zoffsets
// (update/list/zoffsets.h) beside a .z that was deflated with a sync point at
// each of the content's chunk boundaries, one pass for the whole download and
// for a delta's compressed chunks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "update/delta/chunker.h"

struct PublishedList;

// The name of a content's chunk offsets inside files/.
std::u16string ZOffsetsName(const std::string& sha256);

// The lengths of the content's chunks in its index in files/; false when the
// index is not there or does not fit size.
bool StoredChunkLengths(const std::u16string& filesFolder, const std::string& sha256,
                        int64_t size, std::vector<uint32_t>* lengths);

// How the publisher cuts a content for its index, without the chunks' digests:
// where a content's .z reaches its sync points when its index is not there yet.
ChunkParams SyncPointParams();

// Writes files/<sha256>.zoffsets for chunks ending at ends (offsets into the
// .z). Empty on success, otherwise what went wrong.
std::string StoreZOffsets(const std::u16string& filesFolder, const std::string& sha256,
                          const std::vector<int64_t>& ends);

// Names each chunk-indexed file's offsets in the list ("zoffsets") where the
// store holds a .zoffsets that fits its chunk index and its listed .z.
void AddZOffsets(const std::u16string& filesFolder, PublishedList* list);

// Checks the listed offsets against the .z, the index and the content: the
// object has the listed digest and fits, and each chunk, inflated alone from
// its offset with the 32 KiB of content before it, gives exactly that chunk
// of the content. Empty when it holds, otherwise the problem.
std::string CheckZOffsets(const std::u16string& filesFolder, const std::string& sha256,
                          int64_t size, int64_t compressedSize, const std::string& zoffsetsSha256);
