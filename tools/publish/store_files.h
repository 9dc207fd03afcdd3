// Writing into the store: every file is written under a temporary name in the
// store and renamed into place, so a reader never sees a half-written file.
#pragma once

#include <cstdint>
#include <string>

// Copies source into target (its folder must exist), checking on the way that
// the bytes have the expected size and digest. Empty on success, otherwise
// what went wrong; no temporary file is left behind either way.
std::string StoreFileCopy(const std::u16string& source, const std::u16string& target,
                          int64_t size, const std::string& sha256);

// Writes the data into target the same way. Empty on success.
std::string StoreFileData(const std::u16string& target, const std::string& data);
