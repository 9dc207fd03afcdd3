#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <thread>

#include "platform/posix/posix_path.h"
#include "platform/shell.h"

extern char** environ;

namespace plat {

void OpenWebAddress(const std::u16string& address) {
  // The address is one argument of xdg-open; no shell reads it.
  std::string program = "xdg-open";
  std::string argument = posix::ToUtf8(address);
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t child = 0;
  if (posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv, environ) != 0) return;
  // Reaped in the background so that no finished child is left behind.
  std::thread([child] {
    int status = 0;
    waitpid(child, &status, 0);
  }).detach();
}

}  // namespace plat
