/*
 * Works out which user called pkexec or sudo and starts programs under that user's ids.
 * FindDesktopUser takes ids from the environment and completes them from the account database;
 * StartAsUser applies them in a forked child. A pipe carries the errno of a failed step back, so
 * the parent can tell a failed start from a running program.
 */
#include "platform/posix/desktop_user.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

extern char** environ;

namespace plat::posix {

namespace {

// A decimal id of the environment variable, or false.
bool IdFromEnvironment(const char* name, unsigned long* id) {
  const char* text = std::getenv(name);
  // strtoul itself would accept leading blanks and a sign, so the first character must be a digit.
  if (!text || *text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long value = std::strtoul(text, &end, 10);
  // 0xFFFFFFFF is -1 as a uid_t or gid_t, which is no valid id.
  if (errno != 0 || *end != '\0' || value >= 0xFFFFFFFFul) return false;
  *id = value;
  return true;
}

// The account's name and group; false when the id has no account.
bool Account(uid_t uid, std::string* name, gid_t* gid) {
  std::string buffer(16384, '\0');
  struct passwd entry;
  struct passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return false;
  *name = found->pw_name;
  *gid = found->pw_gid;
  return true;
}

// Writes the errno of the failed step to the parent and ends the child.
[[noreturn]] void FailInChild(int report) {
  const int error = errno;
  ssize_t ignored = write(report, &error, sizeof error);
  (void)ignored;
  _exit(127);
}

}  // namespace

bool FindDesktopUser(DesktopUser* user) {
  unsigned long uid = 0, gid = 0;
  const bool byPkexec = IdFromEnvironment("PKEXEC_UID", &uid);
  if (!byPkexec && !IdFromEnvironment("SUDO_UID", &uid)) return false;
  if (uid == 0) return false;
  user->uid = static_cast<uid_t>(uid);
  std::string name;
  gid_t accountGroup = 0;
  const bool hasAccount = Account(user->uid, &name, &accountGroup);
  // SUDO_GID counts only when the uid came from sudo too; after pkexec the group comes from the
  // account.
  if (!byPkexec && IdFromEnvironment("SUDO_GID", &gid)) {
    user->gid = static_cast<gid_t>(gid);
  } else if (hasAccount) {
    user->gid = accountGroup;
  } else {
    return false;
  }
  // This list of the primary group alone stands when there is no account or the lookup below
  // fails.
  user->groups.assign(1, user->gid);
  if (hasAccount) {
    int count = 64;
    std::vector<gid_t> groups(count);
    // When 64 entries are too few, the call fails and sets count to the number needed, so the
    // second try has room.
    if (getgrouplist(name.c_str(), user->gid, groups.data(), &count) < 0) {
      groups.resize(count);
      if (getgrouplist(name.c_str(), user->gid, groups.data(), &count) < 0) count = 0;
    }
    if (count > 0) user->groups.assign(groups.begin(), groups.begin() + count);
  }
  return true;
}

pid_t StartAsUser(const DesktopUser& user, const char* application, char* const argv[],
                  const char* folder) {
  int report[2];
  // Close-on-exec makes a successful execve close the child's write end, which the parent reads as
  // end of file.
  if (pipe2(report, O_CLOEXEC) != 0) return -1;
  const pid_t child = fork();
  if (child < 0) {
    close(report[0]);
    close(report[1]);
    return -1;
  }
  if (child == 0) {
    // Only calls that are safe between fork and exec.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (folder && chdir(folder) != 0) FailInChild(report[1]);
    // The user id goes last: once it is no longer root, the process may not set its groups.
    if (setgroups(user.groups.size(), user.groups.data()) != 0 || setgid(user.gid) != 0 ||
        setuid(user.uid) != 0) {
      FailInChild(report[1]);
    }
    execve(application, argv, environ);
    FailInChild(report[1]);
  }
  // The parent's own write end must be closed first, or the read below would never see end of
  // file.
  close(report[1]);
  int error = 0;
  ssize_t got;
  do {
    got = read(report[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got <= 0) return child;  // the pipe closed at the exec: the program runs
  int status;
  // The failed child is reaped here so that it does not stay a zombie.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  errno = error;
  return -1;
}

}  // namespace plat::posix
