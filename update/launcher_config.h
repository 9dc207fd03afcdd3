// launcher.cfg: the optional url=, patch= and exe= lines beside the launcher,
// read anew at every use.
#pragma once

#include <string>

// The built-in addresses of the build.
std::u16string BuiltInWebsiteAddress();
std::u16string BuiltInPatchAddress();

// The last acceptable "key=value" line of launcher.cfg, or the default.
std::u16string ReadConfigValue(const char* key, const std::u16string& defaultValue);

// The game client's file name: "vorand.bin" unless an exe= line names another
// plain file name (values with "\", "/" or ":" are refused).
std::u16string ReadGameExeName();
