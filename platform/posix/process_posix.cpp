#include "platform/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/posix/command_line_split.h"
#include "platform/posix/desktop_user.h"
#include "platform/posix/posix_path.h"

extern char** environ;

namespace plat {

namespace {

constexpr uint32_t kStillActive = 259;
constexpr uint32_t kWaitForever = 0xFFFFFFFF;

uint32_t ExitCodeOfStatus(int status) {
  if (WIFEXITED(status)) return static_cast<uint32_t>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 128u + static_cast<uint32_t>(WTERMSIG(status));
  return 1;
}

}  // namespace

namespace {

// The target of a link, however long; empty when it cannot be read.
std::string LinkTarget(const std::string& link) {
  std::string buffer(PATH_MAX, '\0');
  for (;;) {
    const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (length <= 0) return {};
    if (static_cast<size_t>(length) < buffer.size()) return buffer.substr(0, length);
    if (buffer.size() >= 16 * PATH_MAX) return {};
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

// The whole path, however long: a path cut short would end inside a folder
// name and make the folder above the game its game folder.
std::u16string ModuleFileName() {
  const std::string target = LinkTarget("/proc/self/exe");
  return target.empty() ? std::u16string() : posix::PortablePath(target);
}

std::u16string ProcessImagePath(uint32_t processId) {
  const std::string target = LinkTarget("/proc/" + std::to_string(processId) + "/exe");
  return target.empty() ? std::u16string() : posix::PortablePath(target);
}

std::u16string SystemDirectory() { return u"\\usr\\bin"; }

// On POSIX process_ is the child's id and thread_ its exit code plus one once
// the child has been reaped (0 while it has not).
Process::~Process() { Close(); }

bool Process::Start(const ProcessStart& start) {
  Close();
  std::string application = posix::NativePath(start.application);
  if (application.empty()) {
    errno = ENOENT;
    return false;
  }
  std::vector<std::string> args;
  for (const std::u16string& arg : posix::SplitCommandLine(start.commandLine)) {
    args.push_back(posix::ToUtf8(arg));
  }
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  std::string folder;
  if (!start.workingFolder.empty()) {
    folder = posix::NativePath(start.workingFolder);
    if (folder.empty()) {
      errno = ENOENT;
      return false;
    }
  }
  // Only root is elevated; anyone else starts the program as themselves.
  if (start.unelevated && geteuid() == 0) {
    posix::DesktopUser user;
    if (!posix::FindDesktopUser(&user)) {
      errno = static_cast<int>(NoUnelevatedTokenError());
      return false;
    }
    const pid_t child = posix::StartAsUser(user, application.c_str(), argv.data(),
                                           folder.empty() ? nullptr : folder.c_str());
    if (child < 0) return false;
    process_ = child;
    thread_ = 0;
    return true;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);

  pid_t child = 0;
  // The program is started directly, never through a shell.
  int error = posix_spawn(&child, application.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    errno = error;
    return false;
  }
  process_ = child;
  thread_ = 0;
  return true;
}

bool Process::Wait(uint32_t timeoutMs) {
  if (process_ <= 0) return true;
  if (thread_ != 0) return true;
  int status = 0;
  if (timeoutMs == kWaitForever) {
    pid_t got;
    do {
      got = ::waitpid(static_cast<pid_t>(process_), &status, 0);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return false;
    thread_ = static_cast<intptr_t>(ExitCodeOfStatus(status)) + 1;
    return true;
  }
  struct timespec begin;
  clock_gettime(CLOCK_MONOTONIC, &begin);
  for (;;) {
    pid_t got = ::waitpid(static_cast<pid_t>(process_), &status, WNOHANG);
    if (got == process_) {
      thread_ = static_cast<intptr_t>(ExitCodeOfStatus(status)) + 1;
      return true;
    }
    if (got < 0 && errno != EINTR) return false;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    int64_t elapsed = (now.tv_sec - begin.tv_sec) * 1000LL + (now.tv_nsec - begin.tv_nsec) / 1000000;
    if (elapsed >= timeoutMs) return false;
    struct timespec step = {0, 2 * 1000000L};
    nanosleep(&step, nullptr);
  }
}

uint32_t Process::ExitCode() {
  if (process_ <= 0) return 1;
  if (thread_ == 0 && !Wait(0)) return kStillActive;
  return static_cast<uint32_t>(thread_ - 1);
}

void Process::Close() {
  if (process_ > 0 && thread_ == 0) {
    // Reap it if it has ended; a running child is left to run.
    int status;
    ::waitpid(static_cast<pid_t>(process_), &status, WNOHANG);
  }
  process_ = 0;
  thread_ = 0;
}

uint32_t NoUnelevatedTokenError() { return EPERM; }

bool StartDetached(const ProcessStart& start) {
  Process process;
  return process.Start(start);
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  std::vector<std::string> out;
  for (int i = 1; i < argc; ++i) out.emplace_back(argv[i]);
  return out;
}

void EndProcessNow(uint32_t exitCode) { _exit(static_cast<int>(exitCode)); }

}  // namespace plat
