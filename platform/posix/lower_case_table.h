// The simple Unicode lower-case mapping of the Basic Multilingual Plane, as
// pairs sorted by their upper unit (generated, see lower_case_table.cpp).
#pragma once

#include <cstddef>

namespace plat::posix {

struct LowerCasePair {
  char16_t upper;
  char16_t lower;
};

extern const LowerCasePair kLowerCaseTable[];
extern const size_t kLowerCaseTableSize;

}  // namespace plat::posix
