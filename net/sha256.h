// SHA-256 digests of files and of data fed in chunks, as 64 lowercase
// hexadecimal characters.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// One running SHA-256 computation; owns its platform hash handle. The
// platform's algorithm handle is opened on first use and kept until the
// process ends.
class Sha256Hasher {
 public:
  Sha256Hasher();
  ~Sha256Hasher();
  Sha256Hasher(const Sha256Hasher&) = delete;
  Sha256Hasher& operator=(const Sha256Hasher&) = delete;

  void Feed(const void* data, size_t size);
  // The digest as 64 lowercase hex characters; empty when the platform refused
  // SHA-256. Must not be fed afterwards.
  std::string FinishHex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Hex text of 32 digest bytes.
std::string DigestToHex(const uint8_t digest[32]);

// Reads the whole file in 1 MiB blocks; each block is added to *counted when
// given. Empty when the file does not open.
std::string HashFile(const std::u16string& path, std::atomic<int64_t>* counted = nullptr);
