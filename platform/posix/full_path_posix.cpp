/*
 * Makes a path absolute by text alone, so symbolic links stay unresolved and nothing needs to
 * exist; "\a\.\b\..\c" gives "\a\c".
 */
#include "platform/full_path.h"

#include <unistd.h>

#include <climits>
#include <vector>

#include "platform/posix/posix_path.h"

namespace plat {

std::u16string FullPath(const std::u16string& path) {
  std::u16string whole = path;
  if (whole.empty() || (whole[0] != u'\\' && whole[0] != u'/')) {
    char current[PATH_MAX];
    // Without a working directory a relative path has no answer; the empty result is distinct from
    // the root, which is "\".
    if (!::getcwd(current, sizeof current)) return {};
    whole = posix::PortablePath(current) + u"\\" + whole;
  }
  std::vector<std::u16string> names;
  size_t start = 0;
  while (start <= whole.size()) {
    size_t end = whole.find_first_of(u"\\/", start);
    if (end == std::u16string::npos) end = whole.size();
    std::u16string name = whole.substr(start, end - start);
    if (name == u"..") {
      // At the root ".." has nothing to remove and is dropped.
      if (!names.empty()) names.pop_back();
    } else if (!name.empty() && name != u".") {
      names.push_back(std::move(name));
    }
    start = end + 1;
  }
  std::u16string result;
  for (const std::u16string& name : names) result += u"\\" + name;
  return result.empty() ? u"\\" : result;
}

}  // namespace plat
