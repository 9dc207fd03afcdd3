#include "net/test_bytes.h"

#include "net/sha256.h"

std::string PatternBytes(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i % 251);
  return data;
}

std::string Sha256Hex(const std::string& data) {
  Sha256Hasher hasher;
  hasher.Feed(data.data(), data.size());
  return hasher.FinishHex();
}
