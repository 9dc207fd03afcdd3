/*
 * Keeps a lower bound for a list's "created" in a small text file that outlives the run.
 * AcceptListCreated reads the bound anew on each call, refuses on a state it can't rely on or a
 * lower value, and stores the new value last. ReadCreatedFloor reports the states as separate
 * flags, because a missing or garbled file lets the list through while an unreadable one does not.
 */
#include "update/list/rollback_guard.h"

#include <string_view>

#include "base/game_links.h"
#include "base/log.h"
#include "base/replace_file.h"
#include "core/process_values.h"
#include "platform/fs.h"

namespace {

constexpr size_t kMostBytes = 32;  // "-9223372036854775808\r\n" and then some

bool ParseDecimal(std::string_view text, int64_t* out) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  // 19 digits are at most 9999999999999999999, below 2^64, so the sum can't wrap before the limit
  // is checked.
  if (text.empty() || text.size() > 19) return false;
  uint64_t magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
  }
  // The negative side reaches one further, to 2^63. The sign is applied in unsigned arithmetic, so
  // the lowest int64_t needs no signed negation, which would overflow.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  if (magnitude > limit) return false;
  *out = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

}  // namespace

std::u16string CreatedFloorFilePath() { return GameFolder + u"launcher.created"; }

CreatedFloor ReadCreatedFloor() {
  CreatedFloor floor;
  const std::u16string path = CreatedFloorFilePath();
  plat::FileAttributes attributes;
  if (!plat::QueryAttributes(path, &attributes)) return floor;
  if (attributes.directory) {
    floor.unreadable = true;
    return floor;
  }
  // Judged by name before opening, since opening a FIFO can wait for its other end.
  if (attributes.link || attributes.special || attributes.links > 1) {
    floor.garbled = floor.notOwn = true;
    return floor;
  }
  plat::File file;
  plat::OpenFileFacts facts;
  if (!file.Open(path, plat::OpenMode::ReadShared) || !file.Facts(&facts)) {
    // Gone meanwhile is no floor; anything else (held, no right) is unknown.
    floor.unreadable = plat::Exists(path);
    return floor;
  }
  // Asked again of the opened file: the name may have come to mean something else since the query.
  if (!IsOwnPlainFile(facts)) {
    floor.garbled = floor.notOwn = true;
    return floor;
  }
  // One byte more than is allowed, so a file that is too long shows as length 33 without being
  // read to its end.
  char buffer[kMostBytes + 1];
  size_t length = 0;
  for (;;) {
    int64_t got = file.Read(buffer + length, sizeof buffer - length);
    if (got <= 0) break;
    length += static_cast<size_t>(got);
    if (length == sizeof buffer) break;
  }
  floor.known = length <= kMostBytes && ParseDecimal(std::string_view(buffer, length), &floor.value);
  floor.garbled = !floor.known;
  return floor;
}

bool SaveCreatedFloor(int64_t value) {
  const std::string content = std::to_string(value) + "\n";
  return ReplaceThroughTemporary(CreatedFloorFilePath(), [&](plat::File& file) {
    size_t count = 0;
    return file.Write(content.data(), content.size(), &count);
  }, FileReaders::Administrators);
}

bool AcceptListCreated(int64_t created, bool rightsHeld) {
  const CreatedFloor floor = ReadCreatedFloor();
  if (floor.notOwn && rightsHeld) {
    LogWrite(u"launcher.created is not a file of the launcher's own (a link, a hard link, a FIFO "
             u"or another user's file) although the game folder is the administrators' own: the "
             u"file list (created %lld) is refused for this run",
             created);
    return false;
  }
  if (floor.unreadable) {
    LogWrite(u"launcher.created is there but can't be read: the file list (created %lld) is "
             u"refused for this run",
             created);
    return false;
  }
  // The value counts only when known: it is 0 otherwise, and a negative "created" would be refused
  // against a floor that nobody set.
  if (floor.known && created < floor.value) {
    LogWrite(u"file list created %lld is older than the one this game folder ran with (created "
             u"%lld, launcher.created): refused",
             created, floor.value);
    return false;
  }
  if (floor.known && created == floor.value) return true;
  if (floor.notOwn) {
    LogWrite(u"launcher.created is not a file of the launcher's own (a link, a hard link, a FIFO "
             u"or another user's file): it is written anew with %lld",
             created);
  } else if (floor.garbled) {
    LogWrite(u"launcher.created holds no number: it is written anew with %lld", created);
  }
  // A failed write does not refuse the list. The next run then compares with the old floor, or
  // with none.
  if (!SaveCreatedFloor(created)) LogWrite(u"could not write launcher.created");
  return true;
}
