// Chunk indexes in the store: files/<sha256>.chunks beside each large content,
// which lets launchers fetch only the chunks they lack.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct PublishedList;

// Contents from this size on get an index unless told otherwise.
constexpr int64_t kDefaultChunksFrom = 1 << 20;

// The name of a content's index in the store's files/ folder.
std::u16string ChunkIndexName(const std::string& sha256);

// Cuts the source file into chunks, checking on the way that its bytes have
// the listed size and digest, and writes the index to target. Empty on
// success (*indexSha256 is then the index's digest), otherwise what went
// wrong; no temporary file is left behind either way.
std::string StoreChunkIndex(const std::u16string& source, const std::u16string& target,
                            int64_t size, const std::string& sha256, std::string* indexSha256);

// The digest of an index already at target that describes a content of that
// size; empty when there is none or it is not a readable index.
std::string ExistingChunkIndexDigest(const std::u16string& target, int64_t size);

// Checks an index against the content it describes: empty when cutting the
// content gives exactly its chunks, otherwise the problem.
std::string CheckChunkIndex(const std::u16string& index, const std::u16string& content,
                            int64_t size);

// Compressed chunks beside a content's index: files/<sha256>.zchunks and
// files/<sha256>.zindex (update/zchunk_index.h), made from the store's copy
// of the content and its index. Written only where they save at least
// kLeastSavingPercent of the content; *zindexSha256 is then the .zindex's
// digest, otherwise empty and nothing is written. Empty on success, otherwise
// what went wrong; no temporary file is left behind either way.
std::string StoreCompressedChunks(const std::u16string& filesFolder, const std::string& sha256,
                                  int64_t size, std::string* zindexSha256);

// Gives each chunk-indexed file of the list its compressed chunks ("zchunks"):
// objects already in the store that match the file's index are kept, others
// are made on several cores, tick called meanwhile. False (after saying why)
// when one cannot be made.
bool AddCompressedChunks(const std::u16string& filesFolder, PublishedList* list,
                         const std::function<void()>& tick);

// Checks a content's compressed chunks against its index and content: the
// .zindex has the listed digest, each stored chunk restores to its chunk's
// length, and the chunks together to the content's digest. Empty when they
// do, otherwise the problem.
std::string CheckCompressedChunks(const std::u16string& filesFolder, const std::string& sha256,
                                  int64_t size, const std::string& zindexSha256);
