// What pack refuses before it writes anything: a signing key or a store that
// would end up published or listed, a "created" far ahead of the clock, clean
// rules that would sweep the launcher's own files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PackOptions;

// The key file or the store inside the game folder, the key file inside the
// store, or the game folder inside the store; empty when they lie apart.
std::string PlacementProblem(const PackOptions& options);

// A created value more than a day after now (seconds since 1970), which would
// make every later ordinary pack older than the launchers' floor.
std::string CreatedProblem(int64_t created, int64_t now);

// The launcher's own files that a --clean-top ending would match, by name.
std::vector<std::string> LauncherFilesMatchedBy(const std::string& ending);

// Why a file of the game folder must not be published, from its first bytes:
// a private key of this tool, or the signed list of a store. Empty otherwise.
std::string ContentProblem(const std::u16string& path, const std::u16string& relative);
