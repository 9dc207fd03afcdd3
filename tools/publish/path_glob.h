// Exclusion patterns of the publishing tool, matched against relative paths
// with "/" between folders: "*" and "?" match within one folder name, "**" as
// a whole segment matches any number of folder levels (none included).
#pragma once

#include <string>

// True when the whole path matches the pattern. Both are compared as given;
// callers lower them first for a match that ignores case.
bool PathGlobMatches(const std::u16string& pattern, const std::u16string& path);
