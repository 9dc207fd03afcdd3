#include "update/run/version_report.h"

#include <vector>

#include "base/format.h"
#include "base/text.h"
#include "core/process_values.h"
#include "net/manifest_signature.h"
#include "net/shown_address.h"
#include "platform/operator_output.h"
#include "update/run/launcher_config.h"

namespace {

std::u16string AddressLine(const char* key, const std::u16string& builtIn) {
  const std::u16string written = ReadConfigValue(key, u"");
  const std::u16string value = written.empty() ? builtIn : written;
  return Utf8ToWide(key) + u"=" + AddressWithoutSecrets(value) +
         (written.empty() ? u"  (built in)" : u"  (launcher.cfg)") + u"\n";
}

// A number of launcher.cfg that falls back when its line is no plain number
// in range: the line says what was written and why it is not used.
std::u16string NumberLine(const char* key, int64_t value, const char16_t* refused,
                          const char16_t* meaning) {
  const std::u16string written = ReadConfigValue(key, u"");
  std::u16string source = u"built in";
  if (!written.empty()) {
    // The readers take up to 9 plain digits ("06" is 6).
    int64_t number = written.size() <= 9 ? 0 : -1;
    for (char16_t unit : written) {
      if (number < 0) break;
      number = unit >= u'0' && unit <= u'9' ? number * 10 + (unit - u'0') : -1;
    }
    source = number == value ? u"launcher.cfg"
                             : u"launcher.cfg says \"" + written + u"\": " + refused;
  }
  return Utf8ToWide(key) + FormatWide(u"=%lld", static_cast<long long>(value)) + meaning + u"  (" +
         source + u")\n";
}

// Every mirror= line in the order of the lines, or one line saying that
// there is none.
std::u16string MirrorLines() {
  const std::vector<std::u16string> mirrors = ReadMirrorAddresses();
  if (mirrors.empty()) return u"mirror= (none: patch alone)  (built in)\n";
  std::u16string lines;
  for (const std::u16string& mirror : mirrors)
    lines += u"mirror=" + AddressWithoutSecrets(mirror) + u"  (launcher.cfg)\n";
  return lines;
}

std::u16string ProxyLine() {
  const std::u16string proxy = ReadProxyAddress();
  if (proxy.empty()) return u"proxy= (none: the system's proxy settings)  (built in)\n";
  return u"proxy=" + AddressWithoutSecrets(proxy) + u"  (launcher.cfg)\n";
}

std::u16string ChannelLine() {
  std::u16string refused;
  const std::u16string channel = ReadChannelName(&refused);
  if (!refused.empty()) {
    return u"channel= (the main list)  (launcher.cfg says \"" + refused +
           u"\": refused, not a channel name)\n";
  }
  if (channel.empty()) return u"channel= (none: the main list)  (built in)\n";
  return u"channel=" + channel + u"  (launcher.cfg: channels/" + channel +
         u"/manifest.signed)\n";
}

// listquery= says whether the list is asked under an address of the run's own;
// only 0 turns that off.
std::u16string ListQueryLine() {
  const std::u16string written = ReadConfigValue("listquery", u"");
  std::u16string source = u"built in";
  if (!written.empty()) {
    source = written == u"0" || written == u"1"
                 ? u"launcher.cfg"
                 : u"launcher.cfg says \"" + written + u"\": only 0 turns it off";
  }
  return std::u16string(ReadListQuery() ? u"listquery=1 (the list under the run's own address)"
                                        : u"listquery=0 (the list under its plain address)") +
         u"  (" + source + u")\n";
}

}  // namespace

std::u16string VersionReport() {
  std::u16string report = u"Vorand launcher " + BuildVersion() + u"\n";
  report += u"file list key: " + Utf8ToWide(KeyFingerprint(ManifestPublicKey())) +
            u"  (first 16 hex digits of the SHA-256 of the key's 64 bytes X||Y)\n";
  report += u"game folder: " + plat::ShownPath(GameFolder) + u"\n";
  report += AddressLine("url", BuiltInWebsiteAddress());
  report += AddressLine("patch", BuiltInPatchAddress());
  report += MirrorLines();
  report += ProxyLine();

  const std::u16string exe = ReadGameExeName();
  const std::u16string writtenExe = ReadConfigValue("exe", u"");
  std::u16string exeSource = u"built in";
  if (!writtenExe.empty()) {
    exeSource = writtenExe == exe ? u"launcher.cfg"
                                  : u"launcher.cfg says \"" + writtenExe +
                                        u"\": refused, not a plain file name";
  }
  report += u"exe=" + exe + u"  (" + exeSource + u")\n";

  const int64_t rate = ReadMaxRateKiB();
  report += NumberLine("connections", ReadConnectionCount(),
                       u"not a whole number from 1 to 16", u"");
  report += NumberLine("maxrate", rate, u"not a plain number",
                       rate == 0 ? u" (no limit)" : u" KiB/s");
  const int64_t runLimit = ReadRunLimitSeconds();
  report += NumberLine("runlimit", runLimit, u"not a plain number",
                       runLimit == 0 ? u" (no limit)" : u" s");
  report += ListQueryLine();
  report += ChannelLine();
  return report;
}
