// Paths as the Windows file calls must see them to reach exactly the named
// item: with the "\\?\" prefix the system neither cuts a trailing dot or blank
// from a name ("game.dll." stays a name of its own) nor stops at 260
// characters. Plain text work, so that it is tested on every platform.
#pragma once

#include <string>
#include <vector>

namespace plat::win32 {

// The extended form of a full path:
//   "C:\a\b"          -> "\\?\C:\a\b"
//   "\\server\s\a"    -> "\\?\UNC\server\s\a"
//   "\\?\...", "\\.\..." and "\??\..." stay as they are.
// Before the prefix goes on, "/" becomes "\", repeated separators become one
// and "." and ".." segments are resolved, which the system would otherwise do
// (a ".." never climbs above the drive or the share). Names keep every dot
// and blank. A relative path ("a\b", "\a", "C:a") is returned unchanged: it
// needs the current folder, which only the system knows.
inline std::u16string ExtendedPath(const std::u16string& path) {
  auto separator = [](char16_t unit) { return unit == u'\\' || unit == u'/'; };
  if (path.size() >= 4 && separator(path[0]) && separator(path[1]) &&
      (path[2] == u'?' || path[2] == u'.') && separator(path[3])) {
    return path;
  }
  if (path.size() >= 4 && path[0] == u'\\' && path[1] == u'?' && path[2] == u'?' &&
      path[3] == u'\\') {
    return path;
  }

  std::u16string prefix;
  size_t rest = 0;
  size_t fixedSegments = 0;  // segments a ".." never removes (a share's server and name)
  const bool drive = path.size() >= 3 &&
                     ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z')) &&
                     path[1] == u':' && separator(path[2]);
  if (drive) {
    prefix = u"\\\\?\\";
    prefix += path[0];
    prefix += u':';
    rest = 3;
  } else if (path.size() >= 3 && separator(path[0]) && separator(path[1]) &&
             !separator(path[2])) {
    prefix = u"\\\\?\\UNC";
    rest = 2;
    fixedSegments = 2;
  } else {
    return path;
  }

  std::vector<std::u16string> segments;
  std::u16string segment;
  bool endsWithSeparator = false;
  for (size_t i = rest; i <= path.size(); ++i) {
    if (i < path.size() && !separator(path[i])) {
      segment += path[i];
      endsWithSeparator = false;
      continue;
    }
    if (i < path.size()) endsWithSeparator = true;
    if (segment.empty() || segment == u".") {
      segment.clear();
      continue;
    }
    if (segment == u"..") {
      if (segments.size() > fixedSegments) segments.pop_back();
    } else {
      segments.push_back(segment);
    }
    segment.clear();
  }
  // A share needs its server and its name.
  if (segments.size() < fixedSegments) return path;

  std::u16string extended = prefix;
  for (const std::u16string& name : segments) {
    extended += u'\\';
    extended += name;
  }
  // "C:\" and a folder written with its separator keep it ("folder\" + "*").
  if (segments.empty() || endsWithSeparator) extended += u'\\';
  return extended;
}

// The ordinary form of a path the system gives back in the extended form (a
// program started through its "\\?\" path reports its module and image path
// so): "\\?\C:\a" -> "C:\a", "\\?\UNC\server\s\a" -> "\\server\s\a"; any other
// path, a device path or a volume name ("\\?\Volume{...}\") among them, stays
// as it is.
inline std::u16string OrdinaryPath(const std::u16string& path) {
  if (path.compare(0, 4, u"\\\\?\\") != 0) return path;
  const std::u16string rest = path.substr(4);
  if (rest.size() >= 4 && (rest[0] == u'U' || rest[0] == u'u') &&
      (rest[1] == u'N' || rest[1] == u'n') && (rest[2] == u'C' || rest[2] == u'c') &&
      rest[3] == u'\\') {
    return u"\\" + rest.substr(3);
  }
  const bool drive = rest.size() >= 3 &&
                     ((rest[0] >= u'A' && rest[0] <= u'Z') || (rest[0] >= u'a' && rest[0] <= u'z')) &&
                     rest[1] == u':' && rest[2] == u'\\';
  return drive ? rest : path;
}

}  // namespace plat::win32
