// Removing a folder of the game folder once it is empty.
#pragma once

#include <string>

namespace plat {

// Removes the folder itself when it holds nothing; a link at the name is never
// followed (a link is no folder: false). False when the folder is not empty,
// is no folder, or cannot be removed.
bool RemoveEmptyFolder(const std::u16string& path);

}  // namespace plat
