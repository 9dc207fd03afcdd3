// The limits of a patch from an earlier build, shared by the publisher that
// makes it and the launcher that applies it. A patch is one zstd frame whose
// matches reach into the base content, given as a referenced prefix; its
// window covers the base and the new content, so decoding holds both.
#pragma once

#include <cstdint>

// Contents below this size are fetched whole or by the chunk delta.
constexpr int64_t kPatchLeastSize = 1 << 20;
// Neither the base nor the new content is larger: the window (twice the
// larger) then fits the 32-bit decoder's largest, 2^30 bytes.
constexpr int64_t kPatchMostSize = 512ll << 20;
constexpr int kPatchMostWindowLog = 30;
// What this process may hold to decode: the base and the patch in memory and
// a window the size of the new content. A 32-bit process stays well inside
// its 2 GiB.
constexpr int64_t kPatchMostMemory =
    sizeof(void*) >= 8 ? 2 * kPatchMostSize : int64_t{640} << 20;
