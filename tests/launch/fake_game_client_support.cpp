// The test program doubles as the game client: a copy of it under another
// name (vorand.bin) records how it was started and ends before any test runs.
// It writes game-started.txt into its working folder: the working folder on
// the first line, then the command line (on Windows as the system passed it;
// on Linux one argument per line), then "elevated=1" or "elevated=0" (its
// token's elevation on Windows; on Linux whether it runs as root).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/text.h"
#include "platform/process.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

std::string RecordedCommandLine() {
#ifdef _WIN32
  const wchar_t* line = GetCommandLineW();
  std::u16string wide;
  for (; line && *line; ++line) wide.push_back(static_cast<char16_t>(*line));
  return WideToUtf8(wide);
#else
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string raw(std::istreambuf_iterator<char>(in), {});
  if (!raw.empty() && raw.back() == '\0') raw.pop_back();
  for (char& c : raw)
    if (c == '\0') c = '\n';
  return raw;
#endif
}

bool RunsElevated() {
#ifdef _WIN32
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return true;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  const bool read =
      GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
  CloseHandle(token);
  return !read || elevation.TokenIsElevated != 0;
#else
  return geteuid() == 0;
#endif
}

bool RunsAsGameClient() {
  const std::u16string self = plat::ModuleFileName();
  const std::u16string name = self.substr(self.find_last_of(u'\\') + 1);
  return name.rfind(u"test_launch", 0) != 0;
}

const bool kRecorded = [] {
  if (!RunsAsGameClient()) return false;
  std::error_code error;
  const std::string folder = std::filesystem::current_path(error).string();
  {
    std::ofstream out("game-started.tmp", std::ios::binary);
    out << folder << "\n" << RecordedCommandLine() << "\n"
        << "elevated=" << (RunsElevated() ? 1 : 0) << "\n";
  }
  std::filesystem::rename("game-started.tmp", "game-started.txt", error);
  std::_Exit(0);
}();

}  // namespace
