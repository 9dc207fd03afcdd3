#include "net/sha256.h"

#include <memory>

#include "base/text.h"
#include "platform/fs.h"

std::string DigestToHex(const uint8_t digest[32]) {
  std::string text(64, '0');
  BytesToLowerHex(digest, text.data());
  return text;
}

std::string HashFile(const std::u16string& path, std::atomic<int64_t>* counted) {
  plat::File file;
  if (!file.Open(path, plat::OpenMode::ReadSequential)) return std::string();
  Sha256Hasher hasher;
  constexpr size_t kBlock = 1u << 20;
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[kBlock]);
  // A failed read ends the file early; the digest then covers what was read and
  // cannot match the listed one.
  for (;;) {
    int64_t got = file.Read(buffer.get(), kBlock);
    if (got <= 0) break;
    hasher.Feed(buffer.get(), static_cast<size_t>(got));
    if (counted) counted->fetch_add(got, std::memory_order_relaxed);
  }
  file.Close();
  return hasher.FinishHex();
}
