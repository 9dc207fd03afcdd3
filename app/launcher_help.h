// What "--help" shows an operator: the launcher's switches and files.
#pragma once

#include <string>

// Several lines, each ending in a line feed, naming the program by the file
// name of LauncherPath ("VorandLauncher.exe", "vorand-launcher").
std::u16string LauncherHelp();
