// A launcher started from a folder it refuses (Downloads, the Desktop) puts
// itself into a game folder of its own and starts from there.
#pragma once

#include <string>

// The folder to install into for a folder the player chose: the chosen one
// when it is named "Vorand" (or holds nothing but the launcher would put
// there), else a "Vorand" folder inside it.
std::u16string InstallFolderFor(const std::u16string& chosen);

// Makes the folder (and those above it), refuses one the launcher would not
// take over, copies the running program into it under its own name (and
// launcher.cfg when one lies beside it and none is there yet) and starts the
// copy. False, with the reason for the log, when any step fails; a folder it
// made stays only when something was put into it.
bool InstallLauncherInto(const std::u16string& folder, std::u16string* reason);
