/*
 * Matches a path on two levels: both texts are split at "/", then the segment lists are walked
 * side by side, each pair of names being compared by its own wildcard matcher. The segments are
 * views into the caller's strings, which outlive the call.
 */
#include "tools/publish/path_glob.h"

#include <string_view>
#include <vector>

namespace {

std::vector<std::u16string_view> Segments(std::u16string_view text) {
  // Empty segments are kept: "a/" gives "a" and "", so the pattern "a/" does not match the path
  // "a".
  std::vector<std::u16string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t slash = text.find(u'/', start);
    if (slash == std::u16string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, slash - start));
    start = slash + 1;
  }
}

// "*" and "?" inside one segment, with backtracking to the last star.
bool SegmentMatches(std::u16string_view pattern, std::u16string_view name) {
  size_t p = 0, n = 0, starP = std::u16string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == u'*') {
      starP = p++;
      starN = n;
    } else if (starP != std::u16string_view::npos) {
      // Lets the last star take one more character and tries again. With "*.tmp" on "x.t.tmp" the
      // first dot fails at "m", and the star grows until it covers "x.t".
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

bool SegmentsMatch(const std::vector<std::u16string_view>& pattern, size_t p,
                   const std::vector<std::u16string_view>& path, size_t n) {
  while (p < pattern.size()) {
    if (pattern[p] == u"**") {
      while (p + 1 < pattern.size() && pattern[p + 1] == u"**") ++p;
      if (p + 1 == pattern.size()) return true;
      for (size_t skip = n; skip <= path.size(); ++skip) {
        if (SegmentsMatch(pattern, p + 1, path, skip)) return true;
      }
      return false;
    }
    if (n == path.size() || !SegmentMatches(pattern[p], path[n])) return false;
    ++p;
    ++n;
  }
  return n == path.size();
}

}  // namespace

bool PathGlobMatches(const std::u16string& pattern, const std::u16string& path) {
  return SegmentsMatch(Segments(pattern), 0, Segments(path), 0);
}
