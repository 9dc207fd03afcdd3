// pack --release-at: when a next build's list is installed.
#pragma once

#include <cstdint>
#include <string>

// Seconds since 1970 (above 0), or "YYYY-MM-DDTHH:MM:SSZ" in UTC, into
// *seconds; false when the text is neither.
bool ReleaseTimeOption(const std::string& text, int64_t* seconds);
