/*
 * Lowers each unit on its own, by arithmetic for ASCII and by binary search in a table for the
 * rest, so the length never changes.
 */
#include "platform/text.h"

#include <algorithm>

#include "platform/posix/lower_case_table.h"

namespace plat {

void LowerCaseInPlace(char16_t* text, size_t length) {
  const posix::LowerCasePair* begin = posix::kLowerCaseTable;
  const posix::LowerCasePair* end = begin + posix::kLowerCaseTableSize;
  for (size_t i = 0; i < length; ++i) {
    char16_t unit = text[i];
    if (unit < 0x80) {
      if (unit >= u'A' && unit <= u'Z') text[i] = static_cast<char16_t>(unit + 32);
      continue;
    }
    // Surrogates have no entry, so pairs stay as they are.
    const posix::LowerCasePair* found = std::lower_bound(
        begin, end, unit, [](const posix::LowerCasePair& p, char16_t u) { return p.upper < u; });
    // lower_bound gives the first entry not below the unit, perhaps a later one or the end.
    if (found != end && found->upper == unit) text[i] = found->lower;
  }
}

}  // namespace plat
