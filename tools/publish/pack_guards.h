// What pack refuses before it writes anything: a signing key or a store that
// would end up published or listed, a "created" far ahead of the clock, clean
// rules that would sweep the launcher's own files.
#pragma once

#include <cstdint>
#include <string>

struct PackOptions;

// The key file or the store inside the game folder, the key file inside the
// store, or the game folder inside the store; empty when they lie apart.
std::string PlacementProblem(const PackOptions& options);

// A created value more than a day after now (seconds since 1970), which would
// make every later ordinary pack older than the launchers' floor.
std::string CreatedProblem(int64_t created, int64_t now);

// The first clean rule that would sweep the launcher's own files (a
// --clean-top ending matching one of them, a --clean-dir of the aside folder),
// as the message that refuses it; empty when there is none.
std::string CleanRulesProblem(const PackOptions& options);

// Why a file of the game folder must not be published, from its first bytes:
// a private key of this tool, or the signed list of a store. Empty otherwise.
std::string ContentProblem(const std::u16string& path, const std::u16string& relative);
