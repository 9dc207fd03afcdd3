// Making a patch: one zstd frame of the new content whose matches reach into
// the base content, given to the encoder as a referenced prefix, with a
// window covering both and long-distance matching for far moves.
#pragma once

#include <string>
#include <string_view>

// zstd's level for patches unless told otherwise: its strongest ordinary one.
constexpr int kDefaultPatchLevel = 19;

// The patch that turns base into content; empty on success, otherwise what
// went wrong.
std::string MakePatch(std::string_view base, std::string_view content, int level,
                      std::string* patch);
