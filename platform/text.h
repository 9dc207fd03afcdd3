// Text services of the platform.
#pragma once

#include <cstddef>

namespace plat {

// Lowers UTF-16 units in place with the system's simple lower-case mapping
// (CharLowerBuffW on Windows; the same unit-by-unit Unicode mapping on Linux).
void LowerCaseInPlace(char16_t* text, size_t length);

}  // namespace plat
