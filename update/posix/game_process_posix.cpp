// The game client among the system's processes, through /proc: a process
// counts when the file it runs (stat of /proc/<pid>/exe, which reaches the
// program's own inode even when it was deleted) is the game folder's client
// by device and inode. Names are not looked at: anyone may name a program
// vorand.bin or set a process's name, nobody but the administrators may put a
// file at the client's name. A process whose program cannot be read (another
// user's for a launcher without root, one that has ended) does not count.
//
// The one client that runs a file no longer at its name is a client started
// before its file was replaced (the rename leaves it running the old, deleted
// inode). It still counts when the system names its program as the client's
// path with " (deleted)", the file has no name left, lies on the game
// folder's device and belongs to the administrators: a file merely named
// "vorand.bin (deleted)" keeps a name, and a program another user shows at
// the client's path in a mount namespace of his own is his file.
#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/text.h"
#include "core/process_values.h"
#include "platform/posix/administrators.h"
#include "platform/posix/posix_path.h"
#include "platform/process.h"
#include "update/guard/game_process.h"

namespace {

constexpr char kDeletedMark[] = " (deleted)";

struct ClientFacts {
  bool present = false;  // a regular file at the client's name
  dev_t device = 0;
  ino_t inode = 0;
  dev_t folderDevice = 0;
  bool folderKnown = false;
};

ClientFacts ReadClientFacts() {
  ClientFacts facts;
  struct stat info;
  const std::string folder = plat::posix::NativePath(GameFolder);
  if (!folder.empty() && ::stat(folder.c_str(), &info) == 0) {
    facts.folderKnown = true;
    facts.folderDevice = info.st_dev;
  }
  const std::string client = plat::posix::NativePath(GameFolder + kGameClientName);
  if (!client.empty() && ::lstat(client.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    facts.present = true;
    facts.device = info.st_dev;
    facts.inode = info.st_ino;
  }
  return facts;
}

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

// A process that has ended but was not yet reaped by its parent keeps its
// entry but has no program; it is not running.
bool HasEnded(const std::string& procEntry) {
  std::string stat = ReadSmallFile(procEntry + "/stat");
  size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return true;
  char state = stat[close + 2];
  return state == 'Z' || state == 'X';
}

// The client's own deleted file, still run by a client started before it
// was replaced.
bool RunsTheReplacedClient(uint32_t processId, const struct stat& program,
                           const ClientFacts& client) {
  if (program.st_nlink != 0 || !client.folderKnown || program.st_dev != client.folderDevice ||
      !plat::posix::IsAdministratorsOwner(program.st_uid)) {
    return false;
  }
  std::u16string path = plat::ProcessImagePath(processId);
  const std::u16string mark(kDeletedMark, kDeletedMark + sizeof(kDeletedMark) - 1);
  if (path.size() <= mark.size() || path.compare(path.size() - mark.size(), mark.size(), mark) != 0)
    return false;
  path.resize(path.size() - mark.size());
  return IsThisGameClientPath(path);
}

bool RunsThisClient(const std::string& digits, const ClientFacts& client) {
  const std::string procEntry = "/proc/" + digits;
  if (HasEnded(procEntry)) return false;
  struct stat program;
  if (::stat((procEntry + "/exe").c_str(), &program) != 0) return false;
  if (client.present && program.st_dev == client.device && program.st_ino == client.inode)
    return true;
  return RunsTheReplacedClient(static_cast<uint32_t>(std::strtoul(digits.c_str(), nullptr, 10)), program, client);
}

bool AllDigits(const char* name) {
  if (!*name) return false;
  for (; *name; ++name) {
    if (!std::isdigit(static_cast<unsigned char>(*name))) return false;
  }
  return true;
}

}  // namespace

bool IsGameRunning() {
  const ClientFacts client = ReadClientFacts();
  DIR* proc = opendir("/proc");
  if (!proc) return false;
  bool found = false;
  while (!found) {
    dirent* item = readdir(proc);
    if (!item) break;
    if (!AllDigits(item->d_name)) continue;
    found = RunsThisClient(item->d_name, client);
  }
  closedir(proc);
  return found;
}
