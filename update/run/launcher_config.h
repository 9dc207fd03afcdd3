// launcher.cfg: the optional url=, patch=, exe=, connections=, maxrate=,
// proxy= and mirror= lines beside the launcher, read anew at every use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The version of this build ("1.0.0").
std::u16string BuildVersion();

// The built-in addresses of the build.
std::u16string BuiltInWebsiteAddress();
std::u16string BuiltInPatchAddress();

// The last acceptable "key=value" line of launcher.cfg, or the default.
std::u16string ReadConfigValue(const char* key, const std::u16string& defaultValue);

// The game client's file name: "vorand.bin" unless an exe= line names another
// plain file name (values with "\", "/" or ":" are refused).
std::u16string ReadGameExeName();

// Parallel downloads of an update run: connections= from 1 to 16; a missing,
// empty, malformed or out-of-range value gives 6.
inline constexpr int kDefaultConnections = 6;
inline constexpr int kMaxConnections = 16;
int ReadConnectionCount();

// The download limit of a whole run in KiB/s (maxrate=); 0, the default, is no
// limit, and so is a value that is not a plain decimal number.
int64_t ReadMaxRateKiB();

// The proxy every request goes through (proxy=, an address such as
// "http://host:port"); empty: the system's settings.
std::u16string ReadProxyAddress();

// The further file servers (mirror=), in the order of their lines: the one key
// that may be given more than once, every line with a value counting.
std::vector<std::u16string> ReadMirrorAddresses();
