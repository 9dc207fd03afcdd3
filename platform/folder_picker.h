// Where a launcher that refuses its own folder installs itself.
#pragma once

#include <string>

namespace plat {

// The system's folder picker over the calling thread's active window,
// starting at start; the chosen folder, or empty when the player cancels (or
// the system has none: the Linux build).
std::u16string PickFolder(const std::u16string& title, const std::u16string& start);

// "<Program Files (x86)>\Vorand", in the 32-bit programs' folder; empty where
// there is none (the Linux build).
std::u16string DefaultInstallFolder();

}  // namespace plat
