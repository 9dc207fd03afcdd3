#include "update/run/version_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "common/temp_game_folder.h"
#include "update/run/launcher_config.h"

namespace {

// The lines of the report that start with one of the launcher.cfg keys.
std::vector<std::string> SettingLines(const std::string& report) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < report.size()) {
    const size_t end = report.find('\n', start);
    const std::string line = report.substr(start, end - start);
    for (const char* key : {"url=", "patch=", "mirror=", "proxy=", "exe=", "connections=",
                            "maxrate=", "runlimit=", "listquery=", "channel="}) {
      if (line.rfind(key, 0) == 0) lines.push_back(line);
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// Every key of launcher.cfg in effect, with its source, and no secret of an
// address: a user name and password read "***".
TEST(VersionReport, ShowsEverySettingWithItsSourceAndNoSecret) {
  const std::string url = WideToUtf8(BuiltInWebsiteAddress());
  const std::string patch = WideToUtf8(BuiltInPatchAddress());
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> lines;
  } cases[] = {
      {"no launcher.cfg",
       "",
       {"url=" + url + "  (built in)", "patch=" + patch + "  (built in)",
        "mirror= (none: patch alone)  (built in)",
        "proxy= (none: the system's proxy settings)  (built in)", "exe=vorand.bin  (built in)",
        "connections=6  (built in)", "maxrate=0 (no limit)  (built in)",
        "runlimit=172800 s  (built in)",
        "listquery=1 (the list under the run's own address)  (built in)",
        "channel= (none: the main list)  (built in)"}},
      {"every key, secrets in every address",
       "url=https://web-user:s3cret@www.example.com\n"
       "patch=https://patch-user:s3cret@patch.example.com/base\n"
       "mirror=https://m1-user:s3cret@m1.example.net\n"
       "mirror=https://m2.example.org\n"
       "proxy=http://proxy-user:s3cret@proxy.example.net:3128\n"
       "exe=game.bin\nconnections=4\nmaxrate=250\nrunlimit=3600\nlistquery=0\n"
       "channel=beta-2.x_1\n",
       {"url=https://***@www.example.com  (launcher.cfg)",
        "patch=https://***@patch.example.com/base  (launcher.cfg)",
        "mirror=https://***@m1.example.net  (launcher.cfg)",
        "mirror=https://m2.example.org  (launcher.cfg)",
        "proxy=http://***@proxy.example.net:3128  (launcher.cfg)",
        "exe=game.bin  (launcher.cfg)", "connections=4  (launcher.cfg)",
        "maxrate=250 KiB/s  (launcher.cfg)", "runlimit=3600 s  (launcher.cfg)",
        "listquery=0 (the list under its plain address)  (launcher.cfg)",
        "channel=beta-2.x_1  (launcher.cfg: channels/beta-2.x_1/manifest.signed)"}},
      {"a user name alone, a proxy without a scheme, the last proxy line",
       "patch=http://patch-user@127.0.0.1:8080\n"
       "proxy=http://first-user:s3cret@old.example.net:8080\n"
       "proxy=proxy-user:s3cret@proxy.example.net:3128\nrunlimit=0\n",
       {"url=" + url + "  (built in)", "patch=http://***@127.0.0.1:8080  (launcher.cfg)",
        "mirror= (none: patch alone)  (built in)",
        "proxy=***@proxy.example.net:3128  (launcher.cfg)", "exe=vorand.bin  (built in)",
        "connections=6  (built in)", "maxrate=0 (no limit)  (built in)",
        "runlimit=0 (no limit)  (launcher.cfg)",
        "listquery=1 (the list under the run's own address)  (built in)",
        "channel= (none: the main list)  (built in)"}},
      {"refused values fall back and say so",
       "exe=..\\evil.exe\nconnections=99\nmaxrate=12k\nproxy=\nmirror=\nrunlimit=2h\n"
       "listquery=off\nchannel=../main\n",
       {"url=" + url + "  (built in)", "patch=" + patch + "  (built in)",
        "mirror= (none: patch alone)  (built in)",
        "proxy= (none: the system's proxy settings)  (built in)",
        "exe=vorand.bin  (launcher.cfg says \"..\\evil.exe\": refused, not a plain file name)",
        "connections=6  (launcher.cfg says \"99\": not a whole number from 1 to 16)",
        "maxrate=0 (no limit)  (launcher.cfg says \"12k\": not a plain number)",
        "runlimit=172800 s  (launcher.cfg says \"2h\": not a plain number)",
        "listquery=1 (the list under the run's own address)  (launcher.cfg says \"off\": only 0 "
        "turns it off)",
        "channel= (the main list)  (launcher.cfg says \"../main\": refused, not a channel name)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempGameFolder folder;
    if (!c.file.empty()) folder.Write("launcher.cfg", c.file);
    const std::string report = WideToUtf8(VersionReport());
    EXPECT_EQ(SettingLines(report), c.lines) << report;
    for (const char* secret : {"s3cret", "-user"}) {
      EXPECT_EQ(report.find(secret), std::string::npos) << secret << "\n" << report;
    }
  }
}

}  // namespace
