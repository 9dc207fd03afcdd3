// Processes and the program's own place in the system.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// Full path of the running program, read into 260 units ("\" separators).
std::u16string ModuleFileName();

// The system folder (no trailing "\"), empty on failure.
std::u16string SystemDirectory();

struct ProcessStart {
  std::u16string application;    // full path of the program
  std::u16string commandLine;    // the whole command line, Windows quoting rules
  std::u16string workingFolder;  // empty: the current folder
  bool hidden = false;           // no console window, hidden show state
  // Runs the program as the desktop user without elevation. Windows: an
  // elevated caller starts it with the shell's token (or the linked limited
  // one where the system hands that out usable) and checks the new process's
  // token before it runs a single instruction; Linux: root starts it as the
  // user who called pkexec or sudo. When no such token or user can be had,
  // nothing is started (LastError() is NoUnelevatedTokenError()): the program
  // is never started elevated instead.
  bool unelevated = false;
};

// The error of a start that asked for an unelevated process and found no way
// to make one (Windows ERROR_NO_TOKEN, Linux EPERM).
uint32_t NoUnelevatedTokenError();

// Owns one started process.
class Process {
 public:
  Process() = default;
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // False when the process cannot be created; LastError() tells why.
  bool Start(const ProcessStart& start);
  // True when the process ended within the timeout.
  bool Wait(uint32_t timeoutMs);
  // Exit code, or 259 (still active) while it runs, or 1 when it cannot be read.
  uint32_t ExitCode();
  void Close();

 private:
  intptr_t process_ = 0;
  intptr_t thread_ = 0;
};

// Starts a program and lets it go (its handles are closed at once).
// False when it cannot be created; LastError() tells why.
bool StartDetached(const ProcessStart& start);

// Ends the whole process at once with the exit code: other threads stop
// wherever they are and no static object is destroyed. What was written to
// files stays written.
[[noreturn]] void EndProcessNow(uint32_t exitCode);

// UTF-8 arguments of a console program, without the program name (on Windows
// taken from the UTF-16 command line).
std::vector<std::string> CommandLineArguments(int argc, char** argv);

}  // namespace plat
