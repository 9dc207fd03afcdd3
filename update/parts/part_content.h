// Which content a temporary file was started for. Beside "<target>.launcher-part"
// lies "<target>.launcher-part.sha256" with the listed digest of the content
// the part holds the first bytes of, so that a part left for another build's
// content is not resumed against the new one. A part without that record (left
// by an older launcher) is resumed as it always was.
#pragma once

#include <cstdint>
#include <string>

#include "update/list/manifest.h"

// Suffix of the record beside a part: "<part>.sha256".
inline constexpr char16_t kPartContentSuffix[] = u".sha256";

std::u16string PartContentPath(const std::u16string& part);

// Before anything is fetched for the entry: a part recorded for another
// content is deleted with its record (and a log line naming the listed path);
// a record whose part is gone is deleted. A part without a record is left.
void DropPartOfOtherContent(const std::u16string& part, const ManifestEntry& entry);

// A part is started afresh for the entry: records its digest. A record that
// cannot be written leaves the part like one of an older launcher.
void RecordPartContent(const std::u16string& part, const ManifestEntry& entry);

// The bytes of a part that a download of the entry would resume: its size
// when it is shorter than the listed size and not recorded for another
// content, else 0.
int64_t ResumableBytes(const std::u16string& part, const ManifestEntry& entry);

// The part is gone (moved into place or deleted): its record goes too.
void ForgetPartContent(const std::u16string& part);
