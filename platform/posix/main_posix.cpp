// The native program: the arguments after the program name, joined with single
// spaces, are the launcher's command line.
#include <sys/stat.h>

#include <string>

#include "app/startup.h"
#include "base/text.h"

int main(int argc, char** argv) {
  // Whatever the starter's umask, what the launcher makes is closed to group
  // and others for writing (Windows has no umask: items inherit the folder's
  // list).
  umask(022);
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  return LauncherMain(Utf8ToWide(commandLine), 1);
}
