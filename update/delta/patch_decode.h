// Decoding a patch: the zstd frame with the base content as its prefix,
// written out block by block as it is decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

using PatchPut = std::function<bool(const uint8_t*, size_t)>;

// Decodes the whole patch (one frame) with base as its prefix; put gets the
// output in order. True when the frame ends at the patch's end having given
// exactly outputSize bytes; false with *why otherwise (a frame that names
// another size or a window above the patches' limit, damaged data, put
// refusing, memory refused).
bool DecodePatch(std::string_view base, std::string_view patch, int64_t outputSize,
                 const PatchPut& put, std::u16string* why);
