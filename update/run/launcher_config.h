// launcher.cfg: the optional url=, patch=, exe=, connections=, maxrate=,
// runlimit=, proxy=, mirror=, listquery= and channel= lines beside the
// launcher, read anew at every use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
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

// The longest a headless run may take, in seconds (runlimit=), from the start
// of the run to its end, every wait included; 0 is no bound. A missing, empty
// or malformed value (not a plain decimal of at most 9 digits) gives the
// default of 48 hours: a first install of 40 GB takes 44 hours at 2 Mbit/s,
// while a server that trickles just above the stall rule (a year for the same
// install) or a maintenance that never ends would hold the run and the
// folder's lock for days. A run cut by the bound loses nothing: the next one
// resumes its parts.
inline constexpr int64_t kDefaultRunLimitSeconds = 48 * 3600;
int64_t ReadRunLimitSeconds();

// The proxy every request goes through (proxy=, an address such as
// "http://host:port"); empty: the system's settings.
std::u16string ReadProxyAddress();

// The further file servers (mirror=), in the order of their lines: the one key
// that may be given more than once, every line with a value counting.
std::vector<std::u16string> ReadMirrorAddresses();

// A channel's name: letters, digits, '-', '_' and '.', not starting with '.',
// 1 to 64 of them. The name becomes a folder name on the file server, so
// nothing else is ever let through.
inline constexpr size_t kMaxChannelName = 64;
bool IsChannelName(std::u16string_view name);

// The channel whose list the launcher takes (channel=); empty: the main list.
// A value that is no channel name counts as none, and *refused (when given)
// then holds it.
std::u16string ReadChannelName(std::u16string* refused = nullptr);

// Whether the list is asked for under an address of the run's own (a query
// after manifest.signed, update/list/file_server_list.h): yes unless
// listquery=0, for a file server that refuses a query.
bool ReadListQuery();
