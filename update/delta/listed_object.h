// The small objects beside a content that the list names by digest (its
// chunk index, the index's top level, the stored lengths of its compressed
// chunks, the chunk offsets of its .z): fetched whole and believed only once
// their SHA-256 is the listed one.
#pragma once

#include <cstddef>
#include <string>

struct DeltaBuild;

// Why an object was not had: 0 when it was; else the answer's status (other
// than 200), or kWrongDigest when it came with another digest.
inline constexpr int kWrongDigest = -1000;

// GET of files/<sha256> + suffix, at most limit bytes, counted in the build's
// fetched bytes; *bytes holds it when 0 is returned.
int FetchListedObject(DeltaBuild& b, const char16_t* suffix, size_t limit,
                      const std::string& listedDigest, std::string* bytes);
