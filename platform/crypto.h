// SHA-256 and ECDSA P-256 (BCrypt on Windows, OpenSSL's libcrypto on Linux).
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

// One-shot SHA-256 with a provider opened for this call alone.
bool Sha256Once(const void* data, size_t size, uint8_t digest[32]);

// Verifies the 64-byte r||s signature of a 32-byte digest against the public
// point X||Y (32 bytes each, big-endian).
bool P256Verify(const uint8_t publicKey[64], const uint8_t digest[32], const uint8_t signature[64]);

// Signs a digest with the private scalar d (the public point comes along for
// platforms that import both); r||s in 64 bytes.
bool P256Sign(const uint8_t privateKey[32], const uint8_t publicKey[64], const uint8_t digest[32],
              uint8_t signature[64]);

// Makes a new key pair.
bool P256Generate(uint8_t privateKey[32], uint8_t publicKey[64]);

}  // namespace plat
