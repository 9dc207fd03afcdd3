/*
 * Signs a store's file list again: the old envelope is verified with the key file, its body is
 * copied with new times and announced keys, and the result is signed and written back. RunResign
 * drives these steps, and each must succeed before the next, so manifest.signed is replaced at the
 * very end or not at all. The body is edited as text and not rebuilt from the parsed Manifest,
 * which lets members unknown to this code survive. ReadResignOptions has to fill the options
 * first, and they count only when it returned an empty string.
 */
#include "tools/publish/resign.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "base/json.h"
#include "base/text.h"
#include "net/manifest_signature.h"
#include "platform/crypto.h"
#include "tools/publish/key_file.h"
#include "tools/publish/manifest_writer.h"
#include "tools/publish/pack.h"
#include "tools/publish/store_files.h"
#include "tools/publish/tool_paths.h"
#include "update/list/manifest.h"

namespace {

// The value points into the body given to TopLevelMembers, so that string must outlive the members
// and stay unchanged while they are used.
struct MemberText {
  std::string key;
  std::string_view value;  // the value's text as it stands in the body
};

// The top-level members of the body in order, or false when it is not one object.
bool TopLevelMembers(const std::string& body, std::vector<MemberText>* members) {
  JsonReader reader(body);
  reader.SkipSpace();
  if (reader.pos >= body.size() || body[reader.pos] != '{') return false;
  const bool parsed = reader.ParseObjectMembers([&](std::string& key) {
    reader.SkipSpace();
    // Taken after the spaces, so the slice pushed below starts at the value's first character: in
    // {"a": 12} start is 6. The parsed values themselves are thrown away; parsing just finds where
    // each one ends.
    const size_t start = reader.pos;
    JsonValue value;
    bool ok;
    if (start < body.size() && body[start] == '[') {
      // "files" may be large: walked one element at a time.
      ok = reader.ParseArrayItems([&] {
        JsonValue item;
        return reader.ParseValue(item);
      });
    } else {
      ok = reader.ParseValue(value);
    }
    if (ok) members->push_back({key, std::string_view(body).substr(start, reader.pos - start)});
    return ok;
  });
  if (!parsed) return false;
  reader.SkipSpace();
  // Nothing but space may follow the closing brace. Since the new body is built from the members
  // alone, anything else standing there would be lost without a word.
  return reader.pos == body.size();
}

// The signature covers the SHA-256 of the body, not the header line, which takes 141 bytes: 12 for
// the name and space, 128 hex digits and the newline. Verifying right after signing catches a key
// file whose private and public halves do not belong together. The envelope is left alone on
// failure.
bool SignBody(const SigningKey& key, const std::string& body, std::string* envelope) {
  uint8_t digest[32];
  uint8_t signature[64];
  if (!plat::Sha256Once(body.data(), body.size(), digest) ||
      !plat::P256Sign(key.privateKey, key.publicKey, digest, signature) ||
      !plat::P256Verify(key.publicKey, digest, signature)) {
    return false;
  }
  *envelope = "VORAND-SIG1 " + HexOf(signature, 64) + "\n" + body;
  return true;
}

}  // namespace

const char kResignHelp[] =
    "usage: vorand-publish resign --store DIR --key KEYFILE [--expires DAYS]\n"
    "         [--next-key KEY]... [--no-next-keys]\n"
    "\n"
    "Signs the store's manifest.signed again, as it lists the files, with a new\n"
    "created value (now, or one more than the list's) and --expires DAYS whole\n"
    "days after it (without it the list expires no more). The list must verify\n"
    "with KEYFILE. The announced keys stay as they are, unless --next-key (as\n"
    "for pack) gives others or --no-next-keys drops them. Neither the game\n"
    "folder nor the store's objects are read or written: run it on a schedule\n"
    "to keep an expiring list fresh, never while a pack into the store runs.\n";

// --expires DAYS and every --next-key KEY. Empty on success, otherwise the
// usage problem.
std::string ExpiryAndKeys(const std::vector<std::string>& expires,
                          const std::vector<std::string>& keys, int64_t* expiresDays,
                          std::vector<std::string>* nextKeys) {
  if (!expires.empty()) {
    const std::string& text = expires.front();
    // The length is tested before the number is read, so std::stoll sees at most five digits and
    // cannot overflow. Leading zeros pass ("007" gives 7), while "00000" is refused by its value.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos ||
        std::stoll(text) == 0) {
      return "--expires needs a whole number of days (1 to 99999)";
    }
    *expiresDays = std::stoll(text);
  }
  for (const std::string& argument : keys) {
    uint8_t key[64];
    std::string problem = ReadPublicKeyArgument(argument, key);
    if (!problem.empty()) return "--next-key " + problem;
    const std::string hex = HexOf(key, 64);
    // A key named twice is kept once, at its first place. The keys are added to what nextKeys
    // already holds.
    if (std::find(nextKeys->begin(), nextKeys->end(), hex) == nextKeys->end())
      nextKeys->push_back(hex);
  }
  return "";
}

std::string ReadResignOptions(const std::string& store, const std::string& keyFile,
                              const std::vector<std::string>& expires,
                              const std::vector<std::string>& nextKeys, bool noNextKeys,
                              ResignOptions* options) {
  std::string problem = ExpiryAndKeys(expires, nextKeys, &options->expiresDays, &options->nextKeys);
  if (problem.empty() && noNextKeys && !nextKeys.empty())
    problem = "--next-key and --no-next-keys exclude each other";
  options->store = ToolFolderPath(store);
  options->keyFile = ToolFilePath(keyFile);
  options->storeShown = store;
  options->keyFileShown = keyFile;
  // Also true for --no-next-keys, where the list of keys stays empty: that is how RunResign tells
  // dropping the announced keys from leaving them as they are.
  options->nextKeysGiven = noNextKeys || !nextKeys.empty();
  return problem;
}

std::string BodyWithNewTimes(const std::string& body, int64_t created, int64_t expires,
                             const std::vector<std::string>& nextKeys) {
  std::vector<MemberText> members;
  if (!TopLevelMembers(body, &members)) return "";
  const std::string times =
      "\"created\":" + std::to_string(created) + ExpiryAndKeysText(expires, nextKeys);
  // True from the start when there is no "note", so the new times open the object; otherwise they
  // wait for the note. The flag also keeps them from being written twice should "note" occur
  // twice.
  bool placed = std::none_of(members.begin(), members.end(),
                             [](const MemberText& m) { return m.key == "note"; });
  std::string out = "{";
  if (placed) out += times;
  for (const MemberText& member : members) {
    if (member.key == "created" || member.key == "expires" || member.key == "nextKeys") continue;
    // More than the opening brace has been written, so a comma is due. Counting members would not
    // do, because the three replaced ones are skipped and the times may already stand first.
    if (out.size() > 1) out += ',';
    out += JsonQuote(member.key) + ":" + std::string(member.value);
    if (member.key == "note" && !placed) {
      out += "," + times;
      placed = true;
    }
  }
  return out + "}\n";
}

int RunResign(const ResignOptions& options) {
  std::string text;
  SigningKey key;
  if (!ReadWholeFile(options.keyFile, &text)) {
    Complain("cannot read the key file " + InQuotes(options.keyFileShown));
    return 1;
  }
  std::string problem = ParseKeyFile(text, &key);
  if (!problem.empty()) {
    Complain(InQuotes(options.keyFileShown) + ": " + problem);
    return 1;
  }
  std::string envelope, body;
  Manifest current;
  if (!ReadWholeFile(options.store + u"manifest.signed", &envelope)) {
    Complain("cannot read manifest.signed in the store " + InQuotes(options.storeShown));
    return 1;
  }
  // This also fills body, so it has to come before ReadManifest: a list that this key did not sign
  // is never parsed, let alone signed again.
  if (!VerifyManifestSignatureWithKey(envelope, key.publicKey, &body)) {
    Complain("the store's manifest.signed does not verify with the key " +
             KeyFingerprint(key.publicKey) +
             ": it was signed with another key or changed after signing; it is left as it is");
    return 1;
  }
  if (!ReadManifest(body, &current)) {
    Complain("the store's manifest.signed is not a file list the launcher takes");
    return 1;
  }
  // A new created moves the launchers' floor past the list signed before, so
  // that once a launcher took this one the earlier copy (expiring sooner) is
  // refused as older.
  const int64_t now = NowSeconds();
  // With now 1000, a list created at 400 gives 1000, one created at 1000 gives 1001, and one from
  // a clock running ahead, at 5000, gives 5001. The INT64_MAX test keeps the addition from
  // overflowing.
  const int64_t created = std::max(now, current.created < INT64_MAX ? current.created + 1 : now);
  // Counted from created and not from now, so a list whose created lies ahead of the clock still
  // gets its full number of days.
  const int64_t expires = options.expiresDays > 0 ? created + options.expiresDays * kSecondsPerDay : 0;
  const std::vector<std::string>& nextKeys =
      options.nextKeysGiven ? options.nextKeys : current.nextKeys;
  const std::string newBody = BodyWithNewTimes(body, created, expires, nextKeys);
  if (newBody.empty() || !SignBody(key, newBody, &envelope)) {
    Complain("cannot sign the file list with the key");
    return 1;
  }
  problem = StoreFileData(options.store + u"manifest.signed", envelope);
  if (!problem.empty()) {
    Complain("cannot write manifest.signed: " + problem);
    return 1;
  }
  std::printf("signed build %s again: created %lld, %s, %zu announced %s\n", current.build.c_str(),
              static_cast<long long>(created),
              expires ? ("expires " + std::to_string(expires)).c_str() : "no expiry",
              nextKeys.size(), nextKeys.size() == 1 ? "key" : "keys");
  return 0;
}
