// Top levels of the chunk indexes in the store: files/<sha256>.ctop beside
// the files/<sha256>.chunks of each content whose index holds at least
// kLeastTopChunks chunks (update/chunk_top.h), so that a launcher fetches only
// the parts of a large index that its old copy lacks. A smaller index is
// fetched whole and gets none.
#pragma once

#include <cstdint>
#include <string>

struct PublishedList;

constexpr uint64_t kLeastTopChunks = 1024;

// The name of a content's top level in the store's files/ folder.
std::u16string ChunkTopName(const std::string& sha256);

// Writes the top level of the content's stored chunk index, withStored with
// the stored lengths of its .zindex (unless one with the same bytes is there
// already): empty on success, *topSha256 then its digest, or empty when the
// index is too small for one; otherwise what went wrong.
std::string StoreChunkTop(const std::u16string& filesFolder, const std::string& sha256,
                          int64_t size, bool withStored, std::string* topSha256);

// Gives each chunk-indexed file of the list its top level ("chunktop"), with
// the stored lengths where the file has compressed chunks ("zchunks"). False
// (after saying why) when one cannot be written.
bool AddChunkTops(const std::u16string& filesFolder, PublishedList* list);

// Checks a content's top level: it has the listed digest and is the top level
// of the content's stored chunk index, with the stored lengths of its .zindex
// when withStored (the list names compressed chunks). Empty when it is,
// otherwise the problem.
std::string CheckChunkTop(const std::u16string& filesFolder, const std::string& sha256,
                          int64_t size, bool withStored, const std::string& topSha256);
