// Whether a download plan fits on the game folder's drive before anything of
// it is fetched.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "update/list/manifest.h"

// The bytes the plan will write: every file whole into its temporary file
// (a delta build writes the whole file too), less what parts that will be
// resumed hold already. Old copies are replaced only once a file is whole, so
// their space is not counted as free.
int64_t PlanBytesToWrite(const std::vector<const ManifestEntry*>& plan);

// True when the plan's bytes fit in the free space of the game folder's drive
// (or the system cannot tell the free space). Otherwise logs both figures and
// gives the player's text (the needed and free sizes) in *text.
bool PlanFitsOnDrive(const std::vector<const ManifestEntry*>& plan, std::u16string* text);
