/*
 * Splits a command line in one forward pass: the program name by its own simpler rule, then the
 * other arguments with quotes and backslashes. An empty line still yields one empty string, so the
 * result always has a first element.
 */
#include "platform/posix/command_line_split.h"

namespace plat::posix {

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

std::vector<std::u16string> SplitCommandLine(const std::u16string& line) {
  std::vector<std::u16string> out;
  size_t i = 0, n = line.size();

  // The program name.
  std::u16string first;
  if (i < n && line[i] == u'"') {
    ++i;
    while (i < n && line[i] != u'"') first += line[i++];
    if (i < n) ++i;
  } else {
    while (i < n && !IsBlank(line[i])) first += line[i++];
  }
  out.push_back(first);

  for (;;) {
    while (i < n && IsBlank(line[i])) ++i;
    if (i >= n) break;
    std::u16string arg;
    bool quoted = false;
    while (i < n && (quoted || !IsBlank(line[i]))) {
      if (line[i] == u'\\') {
        size_t count = 0;
        while (i < n && line[i] == u'\\') {
          ++count;
          ++i;
        }
        if (i < n && line[i] == u'"') {
          // Three backslashes and a quote add one backslash and a literal quote. With two, one is
          // added and the quote stays unread, so the next round toggles quoted.
          arg.append(count / 2, u'\\');
          if (count % 2 == 1) {
            arg += u'"';
            ++i;
          }
        } else {
          arg.append(count, u'\\');
        }
      } else if (line[i] == u'"') {
        if (quoted && i + 1 < n && line[i + 1] == u'"') {
          arg += u'"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg += line[i++];
      }
    }
    // Pushed even when empty, so "" on its own gives an empty argument.
    out.push_back(arg);
  }
  return out;
}

}  // namespace plat::posix
