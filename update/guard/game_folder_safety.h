// Whether the game folder is safe to run the game from with the launcher's
// own elevation.
#pragma once

// True when the rights change is confirmed held: its marker is there and the
// folder's rights read back as the change sets them. Otherwise (the change
// failed, has not run, or the drive keeps no rights) anyone who could write
// the folder could have put the program there, and the game is started
// unelevated, as the desktop user.
bool GameFolderRightsConfirmedHeld();
