// The switches the setup program and its uninstaller start the launcher with,
// in the folder it was installed to. Neither shows a window nor fetches
// anything.
//
//   --set-rights          the install: the folder's rights as the first update
//                         run sets them, so nobody else writes there even
//                         before the launcher first runs (exit 0; 1 for a
//                         folder the launcher never takes over)
//   --uninstall           the listed game files, their downloads and the
//                         launcher's own state removed (exit 0 when nothing
//                         else is left, 3 when other files are: the player's
//                         settings, files the launcher does not know)
//   --uninstall --everything
//                         everything left removed too, links as links, and
//                         launcher.log last once nothing else is left
//
// Both end with exit 1 while another launcher runs for the folder.
#pragma once

#include <string>

// Whether the command line asks for one of them.
bool AsksSetupSwitch(const std::u16string& commandLine);

// Runs it; the exit code.
int RunSetupSwitch(const std::u16string& commandLine);
