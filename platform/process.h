// Processes and the program's own place in the system.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// Full path of the running program, however long ("\" separators; on Windows
// the ordinary form, also when it was started through its "\\?\" path).
std::u16string ModuleFileName();

// Full path of the program another process runs, however long, as the system
// names it (Windows: QueryFullProcessImageNameW, in the ordinary form; Linux:
// the target of /proc/<id>/exe, which ends in " (deleted)" when the file is
// gone). Empty when the process cannot be opened or its program not read
// (another user's, or one that has ended).
std::u16string ProcessImagePath(uint32_t processId);

// The system folder (no trailing "\"), empty on failure.
std::u16string SystemDirectory();

struct ProcessStart {
  // Full path of the program; on Windows one of MAX_PATH units or more is
  // started through its "\\?\" form, which CreateProcessW takes at any length.
  std::u16string application;
  std::u16string commandLine;    // the whole command line, Windows quoting rules
  // Empty: the current folder. On Windows at most MAX_PATH - 1 units with its
  // final "\", long paths switched on or not.
  std::u16string workingFolder;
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
