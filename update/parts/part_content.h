// Which content a temporary file was started for. Beside "<target>.launcher-part"
// may lie "<target>.launcher-part.sha256" with the listed digest of the content
// the part holds the first bytes of: only a part with the record of the
// entry's content is resumed, so that a part left for another build's content
// (or by a crash, or by an older launcher, which may have written no record)
// is never resumed against the new one.
//
// The record costs two more files for each part, so it is written only where
// a part may outlive its attempt: when a part of a file of kRecordedPartSize
// or more is begun (a crash then leaves a part that resumes), and when an
// attempt gives up and keeps its part. A smaller file fetched and placed in
// one go never has one; a crash during it leaves a part that starts over.
#pragma once

#include <cstdint>
#include <string>

#include "update/list/manifest.h"

// A part of a file of this size or more gets its record when it is begun.
inline constexpr int64_t kRecordedPartSize = 1 << 20;

// Suffix of the record beside a part: "<part>.sha256".
inline constexpr char16_t kPartContentSuffix[] = u".sha256";

std::u16string PartContentPath(const std::u16string& part);

// Before anything is fetched for the entry: a part recorded for another
// content is deleted with its record (and a log line naming the listed path);
// a record whose part is gone is deleted. A part without a record is left.
// True when the part has the record of the entry's content beside it.
bool DropPartOfOtherContent(const std::u16string& part, const ManifestEntry& entry);

// A part is started afresh for the entry: records its digest. A record that
// cannot be written leaves the part like one of an older launcher.
void RecordPartContent(const std::u16string& part, const ManifestEntry& entry);

// The bytes of a part that a download of the entry would resume: its size
// when it is shorter than the listed size and recorded for the content, else 0.
int64_t ResumableBytes(const std::u16string& part, const ManifestEntry& entry);

// The part is gone (moved into place or deleted): its record goes too.
void ForgetPartContent(const std::u16string& part);
