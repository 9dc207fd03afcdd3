// What "--version" shows an operator: the launcher's version, the key it
// trusts and the settings it would run with.
#pragma once

#include <string>

// Several lines, each ending in a line feed: the version, the fingerprint of
// the built-in file-list key, the game folder, and url=, patch=, exe=,
// connections= and maxrate= as the next run would use them, each with where
// it comes from (launcher.cfg or built in, and why a line of launcher.cfg was
// not taken). Addresses are shown without a user name or password.
std::u16string VersionReport();
