// The native program: the arguments after the program name, joined with single
// spaces, are the launcher's command line.
#include <string>

#include "app/startup.h"
#include "base/text.h"

int main(int argc, char** argv) {
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  return LauncherMain(Utf8ToWide(commandLine), 1);
}
