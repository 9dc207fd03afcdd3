/*
 * Writes text to standard output as UTF-8, flushing at once, and gives paths their "/" form for
 * display without changing the caller's string.
 */
#include "platform/operator_output.h"

#include <cstdio>

#include "platform/posix/posix_path.h"

namespace plat {

void ShowOperatorText(const std::u16string& text) {
  const std::string bytes = posix::ToUtf8(text);
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

std::u16string ShownPath(const std::u16string& path) {
  std::u16string shown = path;
  for (char16_t& unit : shown) {
    if (unit == u'\\') unit = u'/';
  }
  return shown;
}

}  // namespace plat
