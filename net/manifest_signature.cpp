#include "net/manifest_signature.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/text.h"
#include "build_config.h"
#include "platform/crypto.h"

namespace {

constexpr char kSignatureMagic[] = "VORAND-SIG1 ";
constexpr size_t kSignatureMagicSize = 12;
constexpr size_t kSignatureHexOffset = 12;
// 12 magic characters and 128 hex characters put the line feed at index 140, so the body starts at
// 141.
constexpr size_t kLineFeedOffset = 140;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes 2 * size hexadecimal characters; false on any other character.
bool DecodeHex(const char* text, size_t size, uint8_t* out) {
  for (size_t i = 0; i < size; ++i) {
    int high = HexValue(text[2 * i]);
    int low = HexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    // Two digits make one byte: "a7" gives 10 << 4 | 7, which is 167.
    out[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return true;
}

struct BuiltInKey {
  uint8_t bytes[64] = {};
  BuiltInKey() {
    // The literal's size counts its terminating zero, hence 129 for 128 characters.
    static_assert(sizeof(VORAND_MANIFEST_PUBLIC_KEY_HEX) == 129, "the public key is 128 hex characters");
    // The build checks the option's form; a bad value leaves a zero key, which
    // is not a point of the curve and verifies nothing.
    if (!DecodeHex(VORAND_MANIFEST_PUBLIC_KEY_HEX, 64, bytes)) std::memset(bytes, 0, sizeof bytes);
  }
};

}  // namespace

const uint8_t* ManifestPublicKey() {
  // The local static is built on the first call, and the returned pointer stays valid until the
  // process's statics are destroyed.
  static const BuiltInKey key;
  return key.bytes;
}

namespace {

bool EnvelopeVerifies(const std::string& envelope, const uint8_t publicKey[64]) {
  return CheckEnvelope(envelope, publicKey) == EnvelopeCheck::Verified;
}

}  // namespace

namespace {

// The signature of a well-formed header (its first kSignatureHeaderSize
// bytes at least); false for any other text.
bool ReadHeader(const std::string& envelope, uint8_t (&signature)[64]) {
  return envelope.size() >= kSignatureHeaderSize &&
         envelope.compare(0, kSignatureMagicSize, kSignatureMagic) == 0 &&
         envelope[kLineFeedOffset] == '\n' &&
         DecodeHex(envelope.data() + kSignatureHexOffset, 64, signature);
}

}  // namespace

EnvelopeCheck CheckEnvelope(const std::string& envelope, const uint8_t publicKey[64]) {
  uint8_t signature[64];
  if (!ReadHeader(envelope, signature)) return EnvelopeCheck::NotAnEnvelope;
  uint8_t digest[32];
  if (!plat::Sha256Once(envelope.data() + kSignatureHeaderSize,
                        envelope.size() - kSignatureHeaderSize, digest)) {
    return EnvelopeCheck::OtherKey;
  }
  return plat::P256Verify(publicKey, digest, signature) ? EnvelopeCheck::Verified
                                                        : EnvelopeCheck::OtherKey;
}

std::string KeyFingerprint(const uint8_t publicKey[64]) {
  uint8_t digest[32];
  if (!plat::Sha256Once(publicKey, 64, digest)) return "";
  static const char digits[] = "0123456789abcdef";
  std::string text;
  // Eight bytes give the 16 digits, high half first.
  for (int i = 0; i < 8; ++i) {
    text += digits[digest[i] >> 4];
    text += digits[digest[i] & 15];
  }
  return text;
}

bool VerifyManifestSignatureWithKey(const std::string& envelope, const uint8_t publicKey[64],
                                    std::string* body) {
  if (!EnvelopeVerifies(envelope, publicKey)) return false;
  body->assign(envelope, kSignatureHeaderSize, std::string::npos);
  return true;
}

bool TakeVerifiedManifestBody(std::string& envelope) {
  if (!EnvelopeVerifies(envelope, ManifestPublicKey())) return false;
  // Erasing comes after the check, since the signature is read from the bytes removed here.
  envelope.erase(0, kSignatureHeaderSize);
  return true;
}

bool VerifyManifestSignature(const std::string& envelope, std::string* body) {
  return VerifyManifestSignatureWithKey(envelope, ManifestPublicKey(), body);
}

EnvelopeStream::EnvelopeStream(std::function<void(const char*, size_t)> onBody)
    : onBody_(std::move(onBody)) {}

void EnvelopeStream::Feed(const char* data, size_t size) {
  if (header_.size() < kSignatureHeaderSize) {
    const size_t taken = std::min(size, kSignatureHeaderSize - header_.size());
    header_.append(data, taken);
    data += taken;
    size -= taken;
    if (header_.size() < kSignatureHeaderSize) return;
    uint8_t signature[64];
    headerWellFormed_ = ReadHeader(header_, signature);
  }
  if (size == 0) return;
  bodyHash_.Feed(data, size);
  if (headerWellFormed_) onBody_(data, size);
}

EnvelopeCheck EnvelopeStream::Check(const uint8_t publicKey[64]) {
  uint8_t signature[64];
  if (!ReadHeader(header_, signature)) return EnvelopeCheck::NotAnEnvelope;
  uint8_t digest[32];
  if (!LowerHexToBytes(bodyHash_.FinishHex(), digest)) return EnvelopeCheck::OtherKey;
  return plat::P256Verify(publicKey, digest, signature) ? EnvelopeCheck::Verified
                                                        : EnvelopeCheck::OtherKey;
}
