#include "update/check/hash_cache.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "base/game_links.h"
#include "base/replace_file.h"
#include "base/text.h"
#include "core/process_values.h"
#include "update/list/game_paths.h"

DigestCache HashCache;

namespace {

constexpr size_t kCacheLinePiece = 1023;  // a longer line is read as several pieces
constexpr size_t kFileBlock = 1 << 20;    // the file is read and written in blocks
constexpr int kStampNumbers = 5;          // size, last-write and change time, volume, file

void AppendDecimal(std::string& out, uint64_t value) {
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) out.push_back(digits[--n]);
}

// A listed path's byte in a cache key of ASCII text: lowered, "\\" for "/".
char CacheKeyByte(char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  return c == '/' ? '\\' : c;
}

bool IsAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// A text of the file as the launcher holds it: read through UTF-16, so that a
// broken sequence becomes U+FFFD as it did when the key was a UTF-16 string.
std::string_view AsHeld(std::string_view text, std::string& storage) {
  if (IsAscii(text)) return text;
  storage = WideToUtf8(Utf8ToWide(text));
  return storage;
}

void LoadCacheLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  size_t firstTab = line.find('\t');
  if (firstTab == std::string_view::npos || firstTab + 1 == line.size()) return;
  size_t secondTab = line.find('\t', firstTab + 1);
  if (secondTab == std::string_view::npos) return;
  std::string keyStorage, stampStorage;
  HashCache.SetUtf8Key(AsHeld(line.substr(secondTab + 1), keyStorage),
                       AsHeld(line.substr(0, firstTab), stampStorage),
                       line.substr(firstTab + 1, secondTab - firstTab - 1));
}

// UTF-16 order on valid UTF-8: byte order, except that U+E000..U+FFFF (lead
// bytes EE and EF) come after everything above U+FFFF (leads F0..F4), whose
// UTF-16 units are surrogates. The first differing bytes of two such texts
// are either both lead bytes or continuation bytes of one lead.
bool BeforeInUtf16Order(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const unsigned char x = static_cast<unsigned char>(a[i]);
    const unsigned char y = static_cast<unsigned char>(b[i]);
    if (x == y) continue;
    const bool xHigh = x == 0xEE || x == 0xEF, yHigh = y == 0xEE || y == 0xEF;
    if (xHigh && y >= 0xF0) return false;
    if (yHigh && x >= 0xF0) return true;
    return x < y;
  }
  return a.size() < b.size();
}

}  // namespace

namespace {

// The numbers of a stamp in a usual form, "%llu:%llu" (an older launcher's:
// size and last-write time) or "%llu:%llu:%llu:%llu:%llu" (FileStampText),
// no leading zeros: how many there are (2 or 5), or 0 for any other text.
int ParseUsualStamp(std::string_view stamp, uint64_t (&numbers)[kStampNumbers]) {
  int count = 0;
  while (count < kStampNumbers) {
    const size_t colon = stamp.find(':');
    const std::string_view part = stamp.substr(0, colon);
    if (part.empty() || part.size() > 20 || (part.size() > 1 && part[0] == '0')) return 0;
    uint64_t value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return 0;
      const uint64_t digit = static_cast<uint64_t>(c - '0');
      if (value > (UINT64_MAX - digit) / 10) return 0;
      value = value * 10 + digit;
    }
    numbers[count++] = value;
    if (colon == std::string_view::npos) break;
    stamp.remove_prefix(colon + 1);
    if (count == kStampNumbers) return 0;
  }
  return count == 2 || count == kStampNumbers ? count : 0;
}

// Calls take(byte) for every byte of the text's UTF-8 form, as WideToUtf8
// gives it, without making that form.
template <typename Take>
bool EachUtf8Byte(std::u16string_view wide, const Take& take) {
  for (size_t i = 0; i < wide.size(); ++i) {
    if (wide[i] < 0x80) {  // the usual case, one byte
      if (!take(static_cast<char>(wide[i]))) return false;
      continue;
    }
    uint32_t codePoint = wide[i];
    if (codePoint >= 0xD800 && codePoint <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
        wide[i + 1] <= 0xDFFF) {
      codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      ++i;
    } else if (codePoint >= 0xD800 && codePoint <= 0xDFFF) {
      codePoint = 0xFFFD;
    }
    std::string bytes;  // at most four bytes: never leaves the string's own room
    AppendUtf8(bytes, codePoint);
    for (char byte : bytes) {
      if (!take(byte)) return false;
    }
  }
  return true;
}

}  // namespace

int64_t DigestCache::FindWide(std::u16string_view key) const {
  uint32_t hash = KeyHash<char>(std::string_view());
  EachUtf8Byte(key, [&](char byte) {
    hash = (hash ^ static_cast<uint32_t>(static_cast<unsigned char>(byte))) * 16777619u;
    return true;
  });
  return slots_.Find(hash, [&](uint32_t record) {
    const std::string_view stored = records_[record].key;
    const bool listed = records_[record].listedKey;
    size_t at = 0;
    return EachUtf8Byte(key, [&](char byte) {
             return at < stored.size() && (listed ? CacheKeyByte(stored[at++]) : stored[at++]) == byte;
           }) &&
           at == stored.size();
  });
}

bool DigestCache::FindCurrent(std::u16string_view key, const plat::FileAttributes& attributes,
                              std::string* digest) const {
  std::shared_lock<plat::ReadWriteLock> hold(lock_);
  const int64_t found = FindWide(key);
  if (found < 0) return false;
  const Record& record = records_[found];
  char buffer[64];
  if (!record.odd) {
    // An older launcher's stamp (size and time only) never matches: the file
    // is hashed again once and then kept with its full stamp.
    if (record.form != Record::Form::Full || record.size != attributes.size ||
        record.lastWriteTime != attributes.lastWriteTime ||
        record.changeTime != attributes.changeTime || record.volume != attributes.volume ||
        record.fileIndex != attributes.fileIndex) {
      return false;
    }
  } else {
    char stamp[kStampTextRoom];
    if (StampOf(record, stamp) != FileStampText(attributes)) return false;
  }
  digest->assign(DigestOf(record, buffer));
  return true;
}

std::optional<CachedDigest> DigestCache::Find(std::u16string_view key) const {
  std::shared_lock<plat::ReadWriteLock> hold(lock_);
  const int64_t found = FindWide(key);
  if (found < 0) return std::nullopt;
  char stamp[kStampTextRoom], digest[64];
  const Record& record = records_[found];
  return CachedDigest{std::string(StampOf(record, stamp)), std::string(DigestOf(record, digest))};
}

int64_t DigestCache::FindUtf8(std::string_view key) const {
  return slots_.Find(KeyHash<char>(key), [&](uint32_t record) { return KeyIs(records_[record], key); });
}

bool DigestCache::KeyIs(const Record& record, std::string_view key) const {
  if (!record.listedKey) return record.key == key;
  if (record.key.size() != key.size()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    if (CacheKeyByte(record.key[i]) != key[i]) return false;
  }
  return true;
}

std::string_view DigestCache::OddValuesOf(const Record& record) const {
  if (!record.odd) return {};
  return oddValues_.at(static_cast<uint32_t>(&record - records_.data()));
}

std::string_view DigestCache::KeyOf(const Record& record, std::string& buffer) const {
  if (!record.listedKey) return record.key;
  buffer.assign(record.key);
  for (char& c : buffer) c = CacheKeyByte(c);
  return buffer;
}

namespace {

// The listed entry whose path in the cache's form is the key, or null.
const ManifestEntry* ListedEntryOf(const Manifest* list, std::string_view key) {
  if (!list || key.empty() || !IsAscii(key)) return nullptr;
  const ManifestEntry* entry = list->index.Find(std::u16string(key.begin(), key.end()));
  if (!entry || entry->path.size() != key.size()) return nullptr;
  for (size_t i = 0; i < key.size(); ++i) {
    if (CacheKeyByte(entry->path[i]) != key[i]) return nullptr;
  }
  return entry;
}

}  // namespace

std::string_view DigestCache::ListedKeyFor(std::string_view key) const {
  const ManifestEntry* entry = ListedEntryOf(list_, key);
  return entry ? entry->path : std::string_view();
}

const uint8_t* DigestCache::KeptDigest(std::string_view key, const uint8_t (&bytes)[32]) {
  const ManifestEntry* entry = ListedEntryOf(list_, key);
  if (entry && !entry->sha256.oddText && std::memcmp(entry->sha256.bytes, bytes, 32) == 0)
    return entry->sha256.bytes;
  return reinterpret_cast<const uint8_t*>(
      texts_.Store(std::string_view(reinterpret_cast<const char*>(bytes), 32)).data());
}

void DigestCache::ShareWithList(const Manifest* manifest) {
  if (!manifest) clear();
  std::unique_lock<plat::ReadWriteLock> hold(lock_);
  list_ = manifest;
}

std::string_view DigestCache::StampOf(const Record& record, char (&buffer)[kStampTextRoom]) const {
  const std::string_view odd = OddValuesOf(record);
  if (!odd.empty()) return odd.substr(0, odd.find('\t'));
  plat::FileAttributes attributes;
  attributes.size = record.size;
  attributes.lastWriteTime = record.lastWriteTime;
  attributes.changeTime = record.changeTime;
  attributes.volume = record.volume;
  attributes.fileIndex = record.fileIndex;
  std::string text = FileStampText(attributes);
  if (record.form == Record::Form::SizeAndTime) text.resize(text.find(':', text.find(':') + 1));
  std::copy(text.begin(), text.end(), buffer);
  return std::string_view(buffer, text.size());
}

std::string_view DigestCache::DigestOf(const Record& record, char (&buffer)[64]) const {
  const std::string_view odd = OddValuesOf(record);
  if (!odd.empty()) return odd.substr(odd.find('\t') + 1);
  if (!record.digest) return {};
  BytesToLowerHex(record.digest, buffer);
  return std::string_view(buffer, 64);
}

void DigestCache::Store(Record& record, std::string_view stamp, std::string_view digest) {
  std::string keyBuffer;
  uint64_t numbers[kStampNumbers] = {};
  uint8_t bytes[32];
  const int count = ParseUsualStamp(stamp, numbers);
  // A volume number beyond 32 bits (never seen: Windows' serial numbers and
  // Linux's device numbers fit) is kept as text.
  if (count != 0 && numbers[3] <= UINT32_MAX && LowerHexToBytes(digest, bytes)) {
    if (record.odd) oddValues_.erase(static_cast<uint32_t>(&record - records_.data()));
    record.odd = false;
    record.form = count == 2 ? Record::Form::SizeAndTime : Record::Form::Full;
    record.size = numbers[0];
    record.lastWriteTime = numbers[1];
    record.changeTime = numbers[2];
    record.volume = static_cast<uint32_t>(numbers[3]);
    record.fileIndex = numbers[4];
    // Unchanged bytes are kept where they are; new ones are the entry's when
    // they are its listed digest.
    if (!record.digest || std::memcmp(record.digest, bytes, 32) != 0)
      record.digest = KeptDigest(KeyOf(record, keyBuffer), bytes);
    return;
  }
  char stampBuffer[kStampTextRoom], digestBuffer[64];
  // Unchanged values keep their bytes, so that loading the same file again
  // or a check that finds nothing new takes no memory.
  if (record.odd && StampOf(record, stampBuffer) == stamp &&
      DigestOf(record, digestBuffer) == digest) {
    return;
  }
  std::string joined;
  joined.reserve(stamp.size() + 1 + digest.size());
  joined.append(stamp).append(1, '\t').append(digest);
  oddValues_[static_cast<uint32_t>(&record - records_.data())] = texts_.Store(joined);
  record.odd = true;
  record.digest = nullptr;
}

void DigestCache::Set(std::u16string_view key, std::string_view stamp, std::string_view digest) {
  const std::string utf8 = WideToUtf8(key);
  std::unique_lock<plat::ReadWriteLock> hold(lock_);
  SetHeld(utf8, stamp, digest);
}

void DigestCache::SetUtf8Key(std::string_view key, std::string_view stamp,
                             std::string_view digest) {
  std::unique_lock<plat::ReadWriteLock> hold(lock_);
  SetHeld(key, stamp, digest);
}

void DigestCache::SetHeld(std::string_view key, std::string_view stamp, std::string_view digest) {
  const int64_t found = FindUtf8(key);
  if (found >= 0) {
    Store(records_[found], stamp, digest);
    return;
  }
  const uint32_t number = static_cast<uint32_t>(records_.size());
  records_.emplace_back();
  Record& record = records_.back();
  record.key = ListedKeyFor(key);
  record.listedKey = !record.key.empty();
  if (!record.listedKey) record.key = texts_.Store(key);
  Store(record, stamp, digest);
  slots_.Put(KeyHash<char>(key), number, [](uint32_t) { return false; });
}

void DigestCache::ForEachInKeyOrder(const std::function<void(const Line&)>& visit) const {
  std::shared_lock<plat::ReadWriteLock> hold(lock_);
  std::vector<uint32_t> order(records_.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::string keyX, keyY;
  auto before = [&](uint32_t x, uint32_t y) {
    return BeforeInUtf16Order(KeyOf(records_[x], keyX), KeyOf(records_[y], keyY));
  };
  // A cache read from its file and checked without news is in order already.
  if (!std::is_sorted(order.begin(), order.end(), before)) std::sort(order.begin(), order.end(), before);
  char stamp[kStampTextRoom], digest[64];
  for (uint32_t i : order) {
    const Record& record = records_[i];
    visit(Line{KeyOf(record, keyX), StampOf(record, stamp), DigestOf(record, digest)});
  }
}

void DigestCache::Reserve(size_t keys) {
  std::unique_lock<plat::ReadWriteLock> hold(lock_);
  if (keys <= records_.capacity()) return;
  records_.reserve(keys);
  slots_.Reserve(keys);
}

size_t DigestCache::size() const {
  std::shared_lock<plat::ReadWriteLock> hold(lock_);
  return records_.size();
}

void DigestCache::clear() {
  std::unique_lock<plat::ReadWriteLock> hold(lock_);
  std::vector<Record>().swap(records_);
  oddValues_.clear();
  slots_.clear();
  texts_ = TextArena();
}

std::string FileStampText(const plat::FileAttributes& attributes) {
  std::string stamp;
  stamp.reserve(kStampTextRoom);
  for (uint64_t number : {attributes.size, attributes.lastWriteTime, attributes.changeTime,
                          attributes.volume, attributes.fileIndex}) {
    if (!stamp.empty()) stamp.push_back(':');
    AppendDecimal(stamp, number);
  }
  return stamp;
}

std::string FileStampText(const plat::OpenFileFacts& facts) {
  plat::FileAttributes attributes;
  attributes.size = facts.size;
  attributes.lastWriteTime = facts.lastWriteTime;
  attributes.changeTime = facts.changeTime;
  attributes.volume = facts.volume;
  attributes.fileIndex = facts.fileIndex;
  return FileStampText(attributes);
}

std::u16string FileStamp(const plat::FileAttributes& attributes) {
  return Utf8ToWide(FileStampText(attributes));
}

std::u16string HashCacheFilePath() { return GameFolder + u"launcher.cache"; }

void LoadHashCache() {
  plat::File file;
  plat::OpenFileFacts facts;
  // A cache that is not the launcher's own (planted, hard-linked) vouches for
  // nothing: every file is hashed and the cache is written afresh.
  if (IsLink(HashCacheFilePath()) || !file.Open(HashCacheFilePath(), plat::OpenMode::ReadShared) ||
      !file.Facts(&facts) || !IsOwnPlainFile(facts)) {
    return;
  }
  std::string pending;
  std::vector<char> block(kFileBlock);
  bool atEnd = false;
  while (!atEnd) {
    const int64_t got = file.Read(block.data(), block.size());
    if (got <= 0) {
      atEnd = true;
    } else {
      pending.append(block.data(), static_cast<size_t>(got));
    }
    std::string_view rest(pending);
    while (!rest.empty()) {
      // The line feed is looked for only within one piece, so that a file
      // without line feeds is read in one pass rather than once per piece.
      std::string_view piece = rest.substr(0, kCacheLinePiece);
      size_t end = piece.find('\n');
      if (end == std::string_view::npos && piece.size() < kCacheLinePiece && !atEnd) break;
      size_t length = end == std::string_view::npos ? piece.size() : end + 1;
      LoadCacheLine(rest.substr(0, length));
      rest.remove_prefix(length);
    }
    pending.erase(0, pending.size() - rest.size());
  }
}

void SaveHashCache() {
  ReplaceThroughTemporary(HashCacheFilePath(), [](plat::File& file) {
    bool written = true;
    std::string chunk;
    auto flush = [&] {
      size_t count = 0;
      if (!chunk.empty() && written) written = file.Write(chunk.data(), chunk.size(), &count);
      chunk.clear();
    };
    HashCache.ForEachInKeyOrder([&](const DigestCache::Line& line) {
      chunk += line.stamp;
      chunk += '\t';
      chunk += line.digest;
      chunk += '\t';
      chunk += line.key;
      chunk += '\n';
      if (chunk.size() >= kFileBlock) flush();
    });
    flush();
    return written;
  }, FileReaders::Administrators);
}

bool RecordDownloadedFile(const ManifestEntry& entry) {
  const std::u16string local = GameFilePath(entry.path);
  plat::FileAttributes attributes;
  if (!plat::QueryAttributes(local, &attributes)) return false;
  HashCache.Set(GameFileKey(local), FileStampText(attributes),
                DigestHex(entry));
  return true;
}
