// The game client among the system's processes, through /proc: the target of
// /proc/<pid>/exe, mapped to the "\" form of the core, is compared with the
// game folder's client. A process whose exe link cannot be read but whose
// comm or first argument names the client counts, erring on the side of waiting.
#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "base/text.h"
#include "platform/posix/posix_path.h"
#include "update/guard/game_process.h"

namespace {

std::string ReadSmallFile(const std::string& path) {
  std::string content;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    size_t got = std::fread(buffer, 1, sizeof(buffer), file);
    content.assign(buffer, got);
    std::fclose(file);
  }
  return content;
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool NamesClient(const std::string& name) { return IsGameClientName(Utf8ToWide(name)); }

// A process that has ended but was not yet reaped by its parent keeps its
// name but has no exe link; it is not running.
bool HasEnded(const std::string& procEntry) {
  std::string stat = ReadSmallFile(procEntry + "/stat");
  size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return true;
  char state = stat[close + 2];
  return state == 'Z' || state == 'X';
}

bool MatchesThisClient(const std::string& procEntry) {
  if (HasEnded(procEntry)) return false;
  char target[4096];
  ssize_t length = readlink((procEntry + "/exe").c_str(), target, sizeof(target) - 1);
  if (length < 0) {
    std::string comm = ReadSmallFile(procEntry + "/comm");
    while (!comm.empty() && comm.back() == '\n') comm.pop_back();
    std::string cmdline = ReadSmallFile(procEntry + "/cmdline");
    std::string first = cmdline.substr(0, cmdline.find('\0'));
    return NamesClient(comm) || (!first.empty() && NamesClient(BaseName(first)));
  }
  std::string image(target, static_cast<size_t>(length));
  if (!NamesClient(BaseName(image))) return false;
  return IsThisGameClientPath(plat::posix::PortablePath(image));
}

}  // namespace

bool IsGameRunning() {
  DIR* proc = opendir("/proc");
  if (!proc) return false;
  bool found = false;
  while (!found) {
    dirent* item = readdir(proc);
    if (!item) break;
    if (!std::isdigit(static_cast<unsigned char>(item->d_name[0]))) continue;
    found = MatchesThisClient(std::string("/proc/") + item->d_name);
  }
  closedir(proc);
  return found;
}
