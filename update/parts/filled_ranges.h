// The record beside a part that several connections fill in place, each
// writing its own ranges: "<target>.launcher-part.ranges". Its first line is
// the listed digest and size of the content, then one line "offset length"
// for every stretch whose bytes are in the part. A run that stops leaves both,
// and the next run fetches only what the record does not name; a stretch
// being written when the run stopped is not named, so it is fetched again. A
// part filled this way has the listed size from its start, so a launcher that
// does not read the record sees a part of the full size whose digest is
// wrong and starts afresh: a part with a hole in it is never resumed from its
// end nor put in place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "update/list/manifest.h"

// Suffix of the record beside a part: "<part>.ranges".
inline constexpr char16_t kFilledRangesSuffix[] = u".ranges";

struct FilledSpan {
  int64_t offset = 0;
  int64_t length = 0;
  int64_t end() const { return offset + length; }
};

std::u16string FilledRangesPath(const std::u16string& part);

// The stretches a record names for the entry's content, sorted, joined where
// they touch; false when there is no record, it is for another content or
// size, or a line is not a stretch inside the file (a torn last line is left
// out: it was being written when the run stopped).
bool ReadFilledRanges(const std::u16string& part, const ManifestEntry& entry,
                      std::vector<FilledSpan>* spans);

// An open record that stretches are added to as they are written.
class FilledRangesRecord {
 public:
  FilledRangesRecord() = default;
  FilledRangesRecord(const FilledRangesRecord&) = delete;
  FilledRangesRecord& operator=(const FilledRangesRecord&) = delete;

  // A new record for the entry (whatever had the name is removed first);
  // false when it cannot be written.
  bool Start(const std::u16string& part, const ManifestEntry& entry);
  // Goes on adding to the record ReadFilledRanges read.
  bool Reopen(const std::u16string& part);
  // Names a stretch whose bytes are in the part; false when the line cannot
  // be written (the stretch is then fetched again by a later run).
  bool Add(const FilledSpan& span);
  void Close() { file_.Close(); }

 private:
  plat::File file_;
};

// The part is gone or taken: its record goes too.
void ForgetFilledRanges(const std::u16string& part);
