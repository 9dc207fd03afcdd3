// Removing the game from its folder, for the uninstaller: first what the
// launcher knows it made (the listed files of launcher.installed, their
// downloads, its own state), then, once the player agrees, everything else.
// Nothing is ever removed through a link: a link is removed itself, never
// followed. The running program, launcher.log, launcher.lock and the setup
// program's folder (vorand-setup, its uninstaller) stay for the uninstaller to
// remove once the launcher has ended.
#pragma once

struct UninstallOutcome {
  int removed = 0;  // files and folders removed
  int left = 0;     // items still in the game folder besides the four that stay
};

// Removes the listed files (seeds, the player's own, excepted), the parts and
// records beside them, the folders that are empty then, and the launcher's
// own files. A listed path on a link's way, or one that is no plain file, is
// left and counts in left.
UninstallOutcome RemoveInstalledGame();

// Removes every item below the game folder but the four that stay.
UninstallOutcome RemoveEverythingLeft();
