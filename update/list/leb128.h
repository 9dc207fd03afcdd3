// LEB128, the numbers of the store's small index objects (.zindex, .zoffsets,
// .ctop): 7 bits a byte, the lowest group first, the high bit set on every
// byte but the last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline void PutLeb128(std::string& out, uint64_t value) {
  do {
    const uint8_t byte = value & 0x7F;
    value >>= 7;
    out.push_back(static_cast<char>(value ? byte | 0x80 : byte));
  } while (value);
}

// The number at p, of at most mostBytes bytes; p moves past it. False past
// end, or when it runs longer.
inline bool GetLeb128(const uint8_t*& p, const uint8_t* end, size_t mostBytes, uint64_t* value) {
  *value = 0;
  for (size_t n = 0; n < mostBytes; ++n) {
    if (p == end) return false;
    const uint8_t byte = *p++;
    *value |= static_cast<uint64_t>(byte & 0x7F) << (7 * n);
    if (!(byte & 0x80)) return true;
  }
  return false;
}
