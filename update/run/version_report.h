// What "--version" shows an operator: the launcher's version, the key it
// trusts and the settings it would run with.
#pragma once

#include <string>

// Several lines, each ending in a line feed: the version, the fingerprint of
// the built-in file-list key, the game folder, and every key of launcher.cfg
// as the next run would use it (url=, patch=, one mirror= line per mirror,
// proxy=, exe=, connections=, maxrate=), each with where it comes from
// (launcher.cfg or built in, and why a line of launcher.cfg was not taken).
// Addresses are shown without a user name or password ("https://***@host").
std::u16string VersionReport();
