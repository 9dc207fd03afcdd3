// The main screen's offer when the launcher refuses its folder (Downloads, the
// Desktop): install itself into a game folder of its own and start there.
#pragma once

// Installs into the default folder, or, with choose, into one the player picks
// (a "Vorand" folder inside it unless it is one); true when the installed
// launcher was started. A cancelled pick changes nothing; a failed install
// says so on the status line (the log says why).
bool InstallElsewhere(bool choose);
