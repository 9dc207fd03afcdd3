/*
 * Remembers file digests between runs, so that unchanged game files need not be read again.
 * LoadHashCache fills the shared HashCache from disk, CheckLocalFile answers from it or hashes the
 * file and updates it, RecordDownloadedFile enters fresh downloads, and SaveHashCache writes it
 * all back. Loading has to come before the checks to spare them any reading, and new entries last
 * beyond the process only if a save follows.
 */
#include "update/hash_cache.h"

#include <vector>

#include "base/game_links.h"
#include "base/text.h"
#include "core/process_values.h"
#include "net/sha256.h"

HashCacheMap HashCache;

namespace {

constexpr size_t kCacheLinePiece = 1023;  // a longer line is read as several pieces

void AppendDecimal(std::u16string& out, uint64_t value) {
  // 20 digits hold the largest 64-bit value, 18446744073709551615. They are produced lowest first
  // and pushed in reverse; the do loop makes 0 give "0" rather than nothing.
  char16_t digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char16_t>(u'0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) out.push_back(digits[--n]);
}

// True once the file opens: a failed read ends the loop just as the end of the file does, and out
// keeps what was read so far.
bool ReadWholeFile(const std::u16string& path, std::string* out) {
  plat::File file;
  if (!file.Open(path, plat::OpenMode::ReadShared)) return false;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    int64_t got = file.Read(buffer.data(), buffer.size());
    if (got <= 0) break;
    out->append(buffer.data(), static_cast<size_t>(got));
  }
  return true;
}

// With the stamp "120:99" and the digest "ab12" the tabs are at 6 and 11, so the digest is the 11
// - 6 - 1 = 4 characters from 7. Everything after the second tab, further tabs included, is the
// key.
void LoadCacheLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  size_t firstTab = line.find('\t');
  if (firstTab == std::string_view::npos || firstTab + 1 == line.size()) return;
  size_t secondTab = line.find('\t', firstTab + 1);
  if (secondTab == std::string_view::npos) return;
  CachedDigest& slot = HashCache[Utf8ToWide(line.substr(secondTab + 1))];
  slot.stamp = Utf8ToWide(line.substr(0, firstTab));
  slot.digest = std::string(line.substr(firstTab + 1, secondTab - firstTab - 1));
}

}  // namespace

std::u16string FileStamp(const plat::FileAttributes& attributes) {
  std::u16string stamp;
  stamp.reserve(32);
  AppendDecimal(stamp, attributes.size);
  stamp.push_back(u':');
  AppendDecimal(stamp, attributes.lastWriteTime);
  return stamp;
}

std::u16string HashCacheFilePath() { return GameFolder + u"launcher.cache"; }

void LoadHashCache() {
  std::string content;
  if (IsLink(HashCacheFilePath()) || !ReadWholeFile(HashCacheFilePath(), &content)) return;
  std::string_view rest(content);
  while (!rest.empty()) {
    // The line feed is looked for only within one piece, so that a file
    // without line feeds is read in one pass rather than once per piece.
    std::string_view piece = rest.substr(0, kCacheLinePiece);
    size_t end = piece.find('\n');
    // The line feed is counted in, so length is at least 1 and the loop advances even over an
    // empty line.
    size_t length = end == std::string_view::npos ? piece.size() : end + 1;
    LoadCacheLine(rest.substr(0, length));
    rest.remove_prefix(length);
  }
}

void SaveHashCache() {
  std::string content;
  for (const auto& [key, cached] : HashCache) {
    content += WideToUtf8(cached.stamp);
    content += '\t';
    content += cached.digest;
    content += '\t';
    content += WideToUtf8(key);
    content += '\n';
  }
  // Written beside the cache and moved over it: a save cut short by a crash or
  // a full disk leaves the previous cache whole instead of a truncated one.
  const std::u16string target = HashCacheFilePath();
  const std::u16string temporary = target + u".tmp";
  bool written = false;
  // Comes before the open, because truncating through a link would empty the file it points to.
  RemoveLinkedTemporary(temporary);
  {
    plat::File file;
    if (!file.Open(temporary, plat::OpenMode::WriteTruncate)) return;
    size_t count = 0;
    written = file.Write(content.data(), content.size(), &count);
    file.Close();
  }
  // The temporary is closed by now, as Windows can refuse to move a file that is still open. When
  // the write or the move failed, it is deleted and the old cache stays in use.
  if (!written || !plat::MoveFileReplaceWriteThrough(temporary, target)) plat::DeleteFile(temporary);
}

std::string CheckLocalFile(const ManifestEntry& entry, bool repair,
                           std::atomic<int64_t>& checkedBytes) {
  const std::u16string local = GameFilePath(entry.path);
  plat::FileAttributes attributes;
  // A link is no local copy: the download puts the file itself in its place.
  if (!plat::QueryAttributes(local, &attributes) || attributes.directory || attributes.link) {
    return {};
  }
  // A file of another size cannot be the listed one, so it is given up without being read.
  if (static_cast<int64_t>(attributes.size) != entry.size) return {};

  // RecordDownloadedFile builds its key the same way; if the two differed, each download would be
  // hashed again at the next check.
  std::u16string key = LowerCaseWide(local.substr(GameFolder.size()));
  std::u16string stamp = FileStamp(attributes);
  auto found = HashCache.find(key);
  if (!repair && found != HashCache.end() && found->second.stamp == stamp) {
    checkedBytes.fetch_add(entry.size);
    return found->second.digest;
  }
  std::string digest = HashFile(local, &checkedBytes);
  if (!digest.empty()) {
    // The stamp dates from before the hashing, so a write during it that changes size or time
    // leaves a stamp that no longer matches, and the file is hashed again next time.
    CachedDigest& slot = found != HashCache.end() ? found->second : HashCache[key];
    slot.stamp = std::move(stamp);
    slot.digest = digest;
  }
  return digest;
}

bool RecordDownloadedFile(const ManifestEntry& entry) {
  const std::u16string local = GameFilePath(entry.path);
  plat::FileAttributes attributes;
  if (!plat::QueryAttributes(local, &attributes)) return false;
  CachedDigest& slot = HashCache[LowerCaseWide(local.substr(GameFolder.size()))];
  // The digest comes from the list and the file is not read here, so the caller must have verified
  // the download first.
  slot.stamp = FileStamp(attributes);
  slot.digest = DigestHex(entry);
  return true;
}
