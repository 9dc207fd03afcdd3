// The signed envelope of the file list: "VORAND-SIG1 ", 128 hex characters of
// the ECDSA P-256 signature r||s, a line feed, then the body. The signature
// covers SHA-256 of the body alone.
#pragma once

#include <cstdint>
#include <string>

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
