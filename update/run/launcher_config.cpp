/*
 * Answers each setting by reading launcher.cfg from its start, so nothing is cached and an edit
 * counts at the next call. ForEachValue finds the lines of a key, ReadLastValue picks one of them,
 * and the readers turn that text into a number, a name or a default. Mirrors skip the picking and
 * take every line.
 */
#include "update/run/launcher_config.h"

#include <cstdio>
#include <cstring>

#include "base/text.h"
#include "build_config.h"
#include "core/process_values.h"
#include "platform/fs.h"

std::u16string BuildVersion() { return VORAND_VERSION_TEXT; }
std::u16string BuiltInWebsiteAddress() { return VORAND_WEBSITE_URL_TEXT; }
std::u16string BuiltInPatchAddress() { return VORAND_PATCH_URL_TEXT; }

namespace {

// Walks launcher.cfg line by line (pieces of at most 511 bytes) and hands
// every value of `key` to `take`, first to last.
template <typename Take>
void ForEachValue(const char* key, Take take) {
  std::FILE* file = plat::OpenStream(GameFolder + u"launcher.cfg", "rb");
  if (!file) return;
  const std::string prefix = std::string(key) + "=";
  char line[512];
  while (std::fgets(line, sizeof line, file)) {
    size_t length = std::strlen(line);
    while (length > 0 && std::strchr(" \r\n\t", line[length - 1]) && line[length - 1] != '\0')
      --length;
    // Drops a line with nothing after "=", so an empty "proxy=" does not undo an earlier proxy
    // line. It also keeps the comparison below within the text read.
    if (length <= prefix.size()) continue;
    if (std::memcmp(line, prefix.data(), prefix.size()) != 0) continue;
    take(std::string_view(line + prefix.size(), length - prefix.size()));
  }
  std::fclose(file);
}

// The last value of `key` that `accept` lets through, or the default.
template <typename Accept>
std::u16string ReadLastValue(const char* key, const std::u16string& defaultValue,
                             Accept accept) {
  std::u16string result = defaultValue;
  ForEachValue(key, [&](std::string_view value) {
    // A refused value leaves the earlier one standing: exe=a.bin followed by exe=x/b.bin gives
    // a.bin.
    if (accept(value)) result = Utf8ToWide(value);
  });
  return result;
}


}  // namespace

std::u16string ReadConfigValue(const char* key, const std::u16string& defaultValue) {
  return ReadLastValue(key, defaultValue, [](std::string_view) { return true; });
}

std::u16string ReadGameExeName() {
  // The game client is always a plain file name inside the game folder.
  return ReadLastValue("exe", u"vorand.bin", [](std::string_view value) {
    return value.find_first_of("\\/:") == std::string_view::npos;
  });
}

int ReadConnectionCount() {
  int64_t count = PlainDecimal(ReadConfigValue("connections", u""), 9);
  // Out of range means the default, not the nearest bound: 17 gives 6, not 16.
  if (count < 1 || count > kMaxConnections) return kDefaultConnections;
  return static_cast<int>(count);
}

int64_t ReadMaxRateKiB() {
  int64_t rate = PlainDecimal(ReadConfigValue("maxrate", u""), 9);
  return rate < 0 ? 0 : rate;
}

int64_t ReadRunLimitSeconds() {
  const int64_t seconds = PlainDecimal(ReadConfigValue("runlimit", u""), 9);
  // Zero must pass through here, since it means no bound; only a negative result takes the
  // default.
  return seconds < 0 ? kDefaultRunLimitSeconds : seconds;
}

std::u16string ReadProxyAddress() { return ReadConfigValue("proxy", u""); }

std::vector<std::u16string> ReadMirrorAddresses() {
  std::vector<std::u16string> mirrors;
  ForEachValue("mirror", [&](std::string_view value) { mirrors.push_back(Utf8ToWide(value)); });
  return mirrors;
}

bool IsChannelName(std::u16string_view name) {
  // Refusing a leading dot also rules out "." and "..", which would name another folder than one
  // of the channel's own.
  if (name.empty() || name.size() > kMaxChannelName || name.front() == u'.') return false;
  for (char16_t c : name) {
    const bool letterOrDigit =
        (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
    if (!letterOrDigit && c != u'-' && c != u'_' && c != u'.') return false;
  }
  return true;
}

std::u16string ReadChannelName(std::u16string* refused) {
  // Only the last channel= line is judged, with no falling back as for exe=: channel=beta followed
  // by channel=a/b gives the main list, and *refused holds "a/b".
  const std::u16string written = ReadConfigValue("channel", u"");
  if (refused) refused->clear();
  if (written.empty() || IsChannelName(written)) return written;
  if (refused) *refused = written;
  return u"";
}

bool ReadListQuery() { return ReadConfigValue("listquery", u"") != u"0"; }
