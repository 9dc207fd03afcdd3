// pack --release-at: the current list (of the main list or the channel) is
// signed again with "next_at" set to the next build's release time, so that
// launchers ask for next/manifest.signed only while one is announced; the
// rest of the list stays byte for byte, "created" included.
#pragma once

#include <cstdint>
#include <string>

#include "tools/publish/key_file.h"

// The body with "next_at" set to releaseAt (first member after "format", so
// that it is the one a reader takes; an earlier announcement's is replaced).
std::string AnnouncedBody(const std::string& body, int64_t releaseAt);

// Signs the list at listPath again with the announcement. True when done, and
// when there is no list there (nothing to announce in); false (after saying
// why) when it cannot be read, verified or written.
bool AnnounceNextBuild(const std::u16string& listPath, const SigningKey& key, int64_t releaseAt);
