// The files the launcher keeps for itself directly in the game folder. The
// sweep never moves them, whatever the list's clean rules say: without them
// the next run would lose its server address, its log, its rollback floor or
// its rights marker, or could not start at all.
#pragma once

#include <string>
#include <vector>

// The fixed names, lower case: launcher.cfg, launcher.log, launcher.cache,
// launcher.created, vorand-rights.ok and the temporaries written beside them.
const std::vector<std::u16string>& LauncherDataFileNames();

// True when the lowered name of a file directly in the game folder is one of
// the launcher's own: the running program, its ".new" and ".old", one of the
// fixed names, or a ".launcher-part" download.
bool IsLauncherOwnFile(const std::u16string& loweredName);
