/*
 * Puts the release time of a coming build into a list that is already signed, and signs it again
 * with the same key. AnnounceNextBuild verifies the list, lets AnnouncedBody edit the body as text
 * instead of parsing and rewriting it, then signs the new digest and stores the result under the
 * same path.
 */
#include "tools/publish/next_announce.h"

#include "base/text.h"
#include "net/manifest_signature.h"
#include "platform/crypto.h"
#include "platform/fs.h"
#include "tools/publish/store_files.h"
#include "tools/publish/tool_paths.h"

namespace {

constexpr char kFormat[] = "{\"format\":1";
constexpr char kNextAt[] = ",\"next_at\":";

}  // namespace

std::string AnnouncedBody(const std::string& body, int64_t releaseAt) {
  const size_t start = sizeof kFormat - 1;
  if (body.compare(0, start, kFormat) != 0) return body;
  std::string rest = body.substr(start);
  if (rest.compare(0, sizeof kNextAt - 1, kNextAt) == 0) {
    // With releaseAt 200, {"format":1,"next_at":100,"build":"b"} loses ,"next_at":100 here and
    // gets ,"next_at":200 below.
    const size_t end = rest.find_first_not_of("-0123456789", sizeof kNextAt - 1);
    rest.erase(0, end);
  }
  return kFormat + std::string(kNextAt) + std::to_string(releaseAt) + rest;
}

bool AnnounceNextBuild(const std::u16string& listPath, const SigningKey& key, int64_t releaseAt) {
  if (!plat::Exists(listPath)) return true;
  std::string envelope, body;
  // Verifying with the key's own public half keeps this from signing a body that the key had not
  // signed before.
  if (!ReadWholeFile(listPath, &envelope) ||
      !VerifyManifestSignatureWithKey(envelope, key.publicKey, &body)) {
    Complain("the current list is not one signed with this key: the next build is not "
             "announced in it");
    return false;
  }
  const std::string announced = AnnouncedBody(body, releaseAt);
  uint8_t digest[32];
  uint8_t signature[64];
  if (!plat::Sha256Once(announced.data(), announced.size(), digest) ||
      !plat::P256Sign(key.privateKey, key.publicKey, digest, signature)) {
    Complain("cannot sign the current list with the key");
    return false;
  }
  const std::string problem =
      StoreFileData(listPath, "VORAND-SIG1 " + HexOf(signature, 64) + "\n" + announced);
  if (!problem.empty()) {
    Complain("cannot write the current list: " + problem);
    return false;
  }
  return true;
}
