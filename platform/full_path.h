// The absolute form of a path given on a command line, for telling whether one
// path lies inside another.
#pragma once

#include <string>

namespace plat {

// The path made absolute against the current folder, with "\" between folders,
// "." and ".." taken out by their names (links are not resolved) and no "\"
// at the end. The path need not exist. Empty when the current folder cannot
// be read.
std::u16string FullPath(const std::u16string& path);

}  // namespace plat
