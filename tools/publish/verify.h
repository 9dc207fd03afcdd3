// vorand-publish verify: checks a store as the launcher will see it.
#pragma once

#include <cstdint>
#include <string>

// Checks store/manifest.signed against the public key (128 hex characters,
// already checked), that its body is a file list the launcher accepts, and
// every listed content under store/files/. Prints one line per problem on
// stdout; 0 when all is well, 1 otherwise.
int RunVerify(const std::u16string& store, const uint8_t publicKey[64]);
