/*
 * Keeps the public keys that lists may be signed with, beside the built-in one, in a text file
 * that is read afresh at each use. TrustedKeys merges the file into the set to check against. Once
 * a list has been taken, RememberAnnouncedKeys works out the set that follows from it and rewrites
 * the file when it differs. A file that can't be used adds no key but never takes the built-in one
 * away.
 */
#include "update/list/trusted_keys.h"

#include <algorithm>
#include <string_view>

#include "base/game_links.h"
#include "base/log.h"
#include "base/replace_file.h"
#include "base/text.h"
#include "core/process_values.h"
#include "platform/fs.h"

namespace {

// A line is 128 characters and a line feed, so 127 keys fit (127 * 129 = 16383), or 126 with a CR
// on each line.
constexpr size_t kMostBytes = 16 << 10;  // 120 keys and more

// The last line needs its line feed too, so a file cut off within a line is refused. Empty text is
// a valid list of no keys. On false, *keys still holds the keys of the lines before the bad one,
// and the caller has to drop them.
bool ParseKeyLines(std::string_view text, std::vector<PublicKey>* keys) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    if (end == std::string_view::npos) return false;
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    PublicKey key;
    if (!PublicKeyFromHex(std::string(line), &key)) return false;
    keys->push_back(key);
  }
  return true;
}

bool Contains(const std::vector<PublicKey>& keys, const PublicKey& key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

PublicKey BuiltInKey() {
  PublicKey key;
  std::copy(ManifestPublicKey(), ManifestPublicKey() + 64, key.bytes);
  return key;
}

// The keys of the first set that the second lacks.
std::vector<PublicKey> Missing(const std::vector<PublicKey>& from,
                               const std::vector<PublicKey>& in) {
  std::vector<PublicKey> out;
  for (const PublicKey& key : from) {
    if (!Contains(in, key)) out.push_back(key);
  }
  return out;
}

}  // namespace

std::u16string TrustedKeysFilePath() { return GameFolder + u"launcher.keys"; }

StoredKeys ReadStoredKeys() {
  StoredKeys stored;
  const std::u16string path = TrustedKeysFilePath();
  plat::FileAttributes attributes;
  if (!plat::QueryAttributes(path, &attributes)) return stored;
  if (attributes.directory) {
    stored.unreadable = true;
    return stored;
  }
  if (attributes.link || attributes.special || attributes.links > 1) {
    stored.notOwn = true;
    return stored;
  }
  plat::File file;
  plat::OpenFileFacts facts;
  if (!file.Open(path, plat::OpenMode::ReadShared) || !file.Facts(&facts)) {
    // The open may fail because the file went away after the query. That counts as no file, not as
    // an unreadable one.
    stored.unreadable = plat::Exists(path);
    return stored;
  }
  if (!IsOwnPlainFile(facts)) {
    stored.notOwn = true;
    return stored;
  }
  std::string buffer(kMostBytes + 1, '\0');
  size_t length = 0;
  for (;;) {
    int64_t got = file.Read(buffer.data() + length, buffer.size() - length);
    if (got <= 0) break;
    length += static_cast<size_t>(got);
    if (length == buffer.size()) break;
  }
  if (length > kMostBytes ||
      !ParseKeyLines(std::string_view(buffer.data(), length), &stored.keys)) {
    // One bad line discards the good ones before it as well: the file counts whole or not at all.
    stored.keys.clear();
    stored.garbled = true;
  }
  return stored;
}

bool SaveStoredKeys(const std::vector<PublicKey>& keys) {
  // No keys means no file, and a file that is already absent is a success.
  if (keys.empty()) {
    return !plat::Exists(TrustedKeysFilePath()) || plat::DeleteFile(TrustedKeysFilePath());
  }
  std::string content;
  for (const PublicKey& key : keys) content += PublicKeyHex(key) + "\n";
  return ReplaceThroughTemporary(TrustedKeysFilePath(), [&](plat::File& file) {
    size_t count = 0;
    return file.Write(content.data(), content.size(), &count);
  }, FileReaders::Administrators);
}

std::vector<PublicKey> TrustedKeys() {
  std::vector<PublicKey> keys{BuiltInKey()};
  const StoredKeys stored = ReadStoredKeys();
  if (stored.notOwn) {
    LogWrite(u"launcher.keys is not a file of the launcher's own (a link, a hard link, a FIFO or "
             u"another user's file): only the built-in key is trusted");
  } else if (stored.unreadable) {
    LogWrite(u"launcher.keys is there but can't be read: only the built-in key is trusted");
  } else if (stored.garbled) {
    LogWrite(u"launcher.keys holds no list of keys: only the built-in key is trusted");
  }
  // In each of the three states logged above stored.keys is empty, so this adds nothing. The
  // stored file may name the built-in key, which is already first in the set.
  for (const PublicKey& key : stored.keys) {
    if (!Contains(keys, key)) keys.push_back(key);
  }
  return keys;
}

void RememberAnnouncedKeys(const PublicKey& signer, const std::vector<std::string>& announced) {
  const PublicKey builtIn = BuiltInKey();
  // The signer is kept beside the keys it announces, even the built-in one: a
  // launcher built with an announced key, fetched with this list, then still
  // takes the lists signed with the key before it.
  std::vector<PublicKey> next;
  // Announced text that is not a key is passed over without failing the rest, and a repeated key
  // is kept once.
  for (const std::string& hex : announced) {
    PublicKey key;
    if (PublicKeyFromHex(hex, &key) && !Contains(next, key)) next.push_back(key);
  }
  // With built-in key B: a list by B announcing nothing leaves next empty, and one announcing N
  // gives {B, N}. A later list by N announcing nothing gives {N}. A signer that announces itself
  // keeps its place in the list.
  if (!next.empty() || !(signer == builtIn)) {
    if (!Contains(next, signer)) next.insert(next.begin(), signer);
  }
  const StoredKeys stored = ReadStoredKeys();
  // The flags matter when next is empty: an unusable file also reads as no keys, and would
  // otherwise pass for unchanged and stay. The comparison heeds order, so the same keys in another
  // order are written again.
  if (stored.keys == next && !stored.garbled && !stored.notOwn && !stored.unreadable) return;
  // A stored file that could not be read trusted nothing this run: it is
  // replaced like any other. The built-in key is trusted whatever the file says.
  std::vector<PublicKey> added = Missing(Missing(next, stored.keys), {builtIn});
  // With {B, N} stored and {N, M} next, added is {M} and dropped is empty: B leaves the file but
  // stays trusted, so it is not reported.
  const std::vector<PublicKey> dropped = Missing(Missing(stored.keys, next), {builtIn});
  if (!SaveStoredKeys(next)) {
    LogWrite(u"could not write launcher.keys");
    return;
  }
  // The signer's list has just been taken, so it is not reported as a key trusted from now on.
  // Both messages wait until the save has succeeded.
  added = Missing(added, {signer});
  if (!added.empty()) {
    LogWrite(u"the file list announces %s %s: lists signed with %s are taken from now on",
             added.size() == 1 ? u"key" : u"keys", FingerprintsOf(added),
             added.size() == 1 ? u"it" : u"them");
  }
  if (!dropped.empty()) {
    LogWrite(u"the file list no longer names %s %s: lists signed with %s are refused from now on",
             dropped.size() == 1 ? u"key" : u"keys", FingerprintsOf(dropped),
             dropped.size() == 1 ? u"it" : u"them");
  }
}

std::u16string FingerprintsOf(const std::vector<PublicKey>& keys) {
  std::u16string text;
  for (const PublicKey& key : keys) {
    if (!text.empty()) text += u", ";
    text += Utf8ToWide(KeyFingerprint(key.bytes));
  }
  return text;
}
