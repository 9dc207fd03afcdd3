// Links on the way from the game folder: the launcher writes, moves and
// sweeps only through real folders, never through a symbolic link, junction
// or other reparse point that someone placed in the game folder.
#pragma once

#include <string>

// The first folder between GameFolder and the last "\" of fullPath that is a
// link, or empty when there is none. One attribute query per folder: meant
// for writing and sweeping, not for the check of every listed file. A folder
// that does not exist yet ends the search (nothing lies beyond it).
std::u16string LinkOnTheWay(const std::u16string& fullPath);

// fullPath without the GameFolder in front, for log lines.
std::u16string RelativeToGameFolder(const std::u16string& fullPath);
