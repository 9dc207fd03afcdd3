#include <windows.h>

#include "platform/text.h"

namespace plat {

void LowerCaseInPlace(char16_t* text, size_t length) {
  // CharLowerBuffW takes a 32-bit count; longer texts go in pieces.
  while (length > 0) {
    DWORD piece = length > 0x40000000 ? 0x40000000 : static_cast<DWORD>(length);
    CharLowerBuffW(reinterpret_cast<wchar_t*>(text), piece);
    text += piece;
    length -= piece;
  }
}

}  // namespace plat
