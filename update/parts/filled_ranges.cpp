/*
 * Keeps a text log of the stretches already written to a part, so that a later run can tell what
 * is left to fetch. Start makes the log with a head line that ties it to one content, and Add
 * appends a line for each stretch. A later run calls ReadFilledRanges, which checks the head and
 * merges the lines, then Reopen to go on appending. ForgetFilledRanges removes the log.
 */
#include "update/parts/filled_ranges.h"

#include <algorithm>
#include <cstdio>

#include "base/game_links.h"

namespace {

// The longest record read: 16 bytes of a line for each of the stretches a
// file of the largest split holds, and then some.
constexpr size_t kMostRecordBytes = 1 << 20;

// Reads at most 18 digits, so the number stays below 10^18 and cannot overflow int64_t. A 19th
// digit is left unread and fails the caller's test for the space or line end. On false, *at and
// *value are unchanged.
bool ParseNumber(const std::string& text, size_t* at, int64_t* value) {
  size_t i = *at;
  int64_t number = 0;
  const size_t first = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - first < 18) {
    number = number * 10 + (text[i] - '0');
    ++i;
  }
  if (i == first) return false;
  *at = i;
  *value = number;
  return true;
}

bool ReadWholeRecord(const std::u16string& record, std::string* text) {
  plat::File file;
  if (!file.Open(record, plat::OpenMode::ReadShared)) return false;
  char block[65536];
  for (;;) {
    const int64_t got = file.Read(block, sizeof block);
    if (got < 0) return false;
    if (got == 0) return true;
    text->append(block, static_cast<size_t>(got));
    // Tested after each block, so text passes the limit by less than one block before the read is
    // given up.
    if (text->size() > kMostRecordBytes) return false;
  }
}

}  // namespace

std::u16string FilledRangesPath(const std::u16string& part) { return part + kFilledRangesSuffix; }

bool ReadFilledRanges(const std::u16string& part, const ManifestEntry& entry,
                      std::vector<FilledSpan>* spans) {
  spans->clear();
  std::string text;
  if (!ReadWholeRecord(FilledRangesPath(part), &text)) return false;
  const std::string head = DigestHex(entry) + " " + std::to_string(entry.size) + "\n";
  // The newline is part of the comparison, so a listed size of 12 does not match a record for 123.
  // An empty or cut-off head fails as well.
  if (text.compare(0, head.size(), head) != 0) return false;
  size_t at = head.size();
  for (;;) {
    // Only a line with its newline counts: "4096 8192" torn to "4096 81" would otherwise pass as a
    // shorter stretch.
    const size_t lineEnd = text.find('\n', at);
    if (lineEnd == std::string::npos) break;  // nothing, or a torn last line
    FilledSpan span;
    size_t i = at;
    // One bad line discards the whole record. In a file of 140 bytes "100 50" fails, since 100 >
    // 140 - 50.
    if (!ParseNumber(text, &i, &span.offset) || i >= lineEnd || text[i++] != ' ' ||
        !ParseNumber(text, &i, &span.length) || i != lineEnd || span.length <= 0 ||
        span.offset > entry.size - span.length) {
      spans->clear();
      return false;
    }
    spans->push_back(span);
    at = lineEnd + 1;
  }
  std::sort(spans->begin(), spans->end(),
            [](const FilledSpan& a, const FilledSpan& b) { return a.offset < b.offset; });
  std::vector<FilledSpan> joined;
  for (const FilledSpan& span : *spans) {
    // Needs the sorted order. (0,100), (100,50), (120,10), (200,10) become (0,150) and (200,10);
    // the max keeps the third, which ends at 130, from shortening the stretch that ends at 150.
    if (!joined.empty() && span.offset <= joined.back().end()) {
      joined.back().length = std::max(joined.back().end(), span.end()) - joined.back().offset;
    } else {
      joined.push_back(span);
    }
  }
  *spans = std::move(joined);
  return true;
}

bool FilledRangesRecord::Start(const std::u16string& part, const ManifestEntry& entry) {
  const std::u16string record = FilledRangesPath(part);
  file_.Close();
  if (!RemoveLeftTemporary(record) || !file_.Open(record, plat::OpenMode::CreatePrivate))
    return false;
  const std::string head = DigestHex(entry) + " " + std::to_string(entry.size) + "\n";
  size_t written = 0;
  if (file_.Write(head.data(), head.size(), &written) && written == head.size()) return true;
  // A record with a partial head is closed and deleted rather than left behind.
  file_.Close();
  plat::DeleteFile(record);
  return false;
}

bool FilledRangesRecord::Reopen(const std::u16string& part) {
  file_.Close();
  plat::OpenFileFacts facts;
  if (file_.Open(FilledRangesPath(part), plat::OpenMode::AppendCreate) && file_.Facts(&facts) &&
      IsOwnPlainFile(facts)) {
    return true;
  }
  file_.Close();
  return false;
}

// Call this only after the stretch's bytes are in the part: a later run takes the line's word and
// does not fetch them again.
bool FilledRangesRecord::Add(const FilledSpan& span) {
  if (!file_.IsOpen()) return false;
  // Two 64-bit numbers take up to 20 characters each; with the space, newline and closing zero
  // that is 43.
  char line[48];
  const int length = std::snprintf(line, sizeof line, "%lld %lld\n",
                                   static_cast<long long>(span.offset),
                                   static_cast<long long>(span.length));
  size_t written = 0;
  return length > 0 && file_.Write(line, static_cast<size_t>(length), &written) &&
         written == static_cast<size_t>(length);
}

void ForgetFilledRanges(const std::u16string& part) {
  const std::u16string record = FilledRangesPath(part);
  if (plat::Exists(record)) plat::DeleteFile(record);
}
