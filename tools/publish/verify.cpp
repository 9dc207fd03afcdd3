#include "tools/publish/verify.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "net/manifest_signature.h"
#include "net/sha256.h"
#include "platform/fs.h"
#include "tools/publish/key_file.h"
#include "tools/publish/parallel_work.h"
#include "update/manifest.h"

namespace {

bool IsLowerHexDigest(const std::string& digest) {
  if (digest.size() != 64) return false;
  for (char c : digest) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

struct Problems {
  std::mutex lock;
  int count = 0;
  void Say(const std::string& line) {
    std::lock_guard<std::mutex> hold(lock);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    ++count;
  }
};

// The elements of "files" that the launcher would drop without a word.
void ReportDroppedEntries(const std::string& body, Problems& problems) {
  JsonValue root;
  if (!JsonParse(body, root)) return;
  const JsonValue& files = root.Member("files");
  for (size_t i = 0; i < files.items.size(); ++i) {
    const JsonValue& item = files.items[i];
    std::string path = item.Member("path").AsString();
    if (!IsAcceptableListedPath(path) || item.Member("sha256").AsString().size() != 64) {
      problems.Say("entry " + std::to_string(i + 1) + " (\"" + path +
                   "\"): the launcher drops it (bad path or digest)");
    }
  }
}

}  // namespace

int RunVerify(const std::u16string& store, const uint8_t publicKey[64]) {
  Problems problems;
  std::string envelope;
  if (!ReadWholeFile(store + u"manifest.signed", &envelope)) {
    problems.Say("manifest.signed: missing or unreadable");
    return 1;
  }
  std::string body;
  if (!VerifyManifestSignatureWithKey(envelope, publicKey, &body)) {
    problems.Say("manifest.signed: the signature does not verify with this public key");
    if (envelope.size() < kSignatureHeaderSize) return 1;
    body.assign(envelope, kSignatureHeaderSize, std::string::npos);  // still look at the list
  }
  Manifest manifest;
  if (!ReadManifest(body, &manifest)) {
    problems.Say("manifest.signed: the body is not a file list the launcher accepts "
                 "(not JSON, or \"format\" is not 1)");
    return 1;
  }
  ReportDroppedEntries(body, problems);

  std::map<std::string, int64_t> contents;  // digest -> listed size
  for (const ManifestEntry& entry : manifest.entries) {
    const std::string path(entry.path);
    const std::string digest = DigestHex(entry);
    if (!IsLowerHexDigest(digest)) {
      problems.Say("\"" + path + "\": the digest is not lowercase hexadecimal");
      continue;
    }
    auto [it, fresh] = contents.emplace(digest, entry.size);
    if (!fresh && it->second != entry.size) {
      problems.Say("\"" + path + "\": listed with size " + std::to_string(entry.size) +
                   " but the same content is listed elsewhere with size " +
                   std::to_string(it->second));
    }
  }
  std::vector<std::pair<std::string, int64_t>> work(contents.begin(), contents.end());
  RunInParallel(
      work.size(),
      [&](size_t i) {
        const auto& [digest, size] = work[i];
        std::u16string path = store + u"files\\" + Utf8ToWide(digest);
        std::string name = "files/" + digest;
        plat::FileAttributes attributes;
        if (!plat::QueryAttributes(path, &attributes) || attributes.directory) {
          problems.Say(name + ": missing");
        } else if (static_cast<int64_t>(attributes.size) != size) {
          problems.Say(name + ": " + std::to_string(attributes.size) + " bytes, listed with " +
                       std::to_string(size));
        } else {
          std::string actual = HashFile(path);
          if (actual.empty()) {
            problems.Say(name + ": unreadable");
          } else if (actual != digest) {
            problems.Say(name + ": its content has the digest " + actual);
          }
        }
        return true;
      },
      [] {});
  if (problems.count == 0) {
    std::printf("store is good: %zu files, %zu contents, build \"%s\"\n", manifest.entries.size(),
                contents.size(), manifest.build.c_str());
    return 0;
  }
  return 1;
}
