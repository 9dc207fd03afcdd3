// The signed envelope of the file list: "VORAND-SIG1 ", 128 hex characters of
// the ECDSA P-256 signature r||s, a line feed, then the body. The signature
// covers SHA-256 of the body alone.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "net/sha256.h"

constexpr size_t kSignatureHeaderSize = 141;

// The built-in public key (X||Y) from the build option.
const uint8_t* ManifestPublicKey();

// True when the envelope is well formed and verifies against the public key;
// the body then holds bytes 141.. of it. False leaves the body untouched.
bool VerifyManifestSignature(const std::string& envelope, std::string* body);

// The same check without a copy of the body: on true the envelope itself has
// become the body (its first 141 bytes removed); on false it is untouched.
bool TakeVerifiedManifestBody(std::string& envelope);

// Same check against another key (the publishing tool's verify command).
bool VerifyManifestSignatureWithKey(const std::string& envelope, const uint8_t publicKey[64],
                                    std::string* body);

// The fingerprint by which operators tell keys apart: the first 16 lowercase
// hexadecimal digits of the SHA-256 of the 64 bytes X||Y of the public key
// (the bytes that VORAND_MANIFEST_PUBLIC_KEY spells in hex). Empty when the
// digest cannot be made.
std::string KeyFingerprint(const uint8_t publicKey[64]);

// What a check of an envelope against a key found.
enum class EnvelopeCheck {
  Verified,
  NotAnEnvelope,  // no "VORAND-SIG1 ", 128 hex characters and a line feed
  OtherKey,       // well formed, but the signature does not hold for this key:
                  // signed with another key, or changed after signing
};
EnvelopeCheck CheckEnvelope(const std::string& envelope, const uint8_t publicKey[64]);

// The same check on an envelope that arrives piece by piece, so that its body
// is never held whole: the header is kept, the body is hashed and each of its
// pieces handed to onBody as it comes (only once the header is well formed).
// Whatever onBody builds from the body is unsigned until Check says Verified.
class EnvelopeStream {
 public:
  explicit EnvelopeStream(std::function<void(const char*, size_t)> onBody);

  void Feed(const char* data, size_t size);
  // At the end of the envelope: what CheckEnvelope says of the same bytes.
  EnvelopeCheck Check(const uint8_t publicKey[64]);

 private:
  std::function<void(const char*, size_t)> onBody_;
  std::string header_;  // the first kSignatureHeaderSize bytes
  bool headerWellFormed_ = false;
  Sha256Hasher bodyHash_;
};
