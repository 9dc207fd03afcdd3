// Starting a program unelevated: this test program starts itself with a
// filter that runs the child "test" below, which writes how it runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "common/temp_game_folder.h"
#include "core/process_values.h"
#include "platform/fs.h"
#include "platform/process.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// "elevated=1" or "elevated=0"; on Linux then " uid=U gid=G groups=A,B".
std::string OwnIdentity() {
#ifdef _WIN32
  HANDLE token = nullptr;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  const bool read = OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) &&
                    GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
  if (token) CloseHandle(token);
  return std::string("elevated=") + (!read || elevation.TokenIsElevated ? "1" : "0");
#else
  std::string text = std::string("elevated=") + (geteuid() == 0 ? "1" : "0");
  text += " uid=" + std::to_string(getuid()) + " gid=" + std::to_string(getgid()) + " groups=";
  gid_t groups[64];
  const int count = getgroups(64, groups);
  for (int i = 0; i < count; ++i) text += (i ? "," : "") + std::to_string(groups[i]);
  return text;
#endif
}

TEST(UnelevatedChild, DISABLED_WritesItsIdentity) {
  std::ofstream("identity.txt", std::ios::binary) << OwnIdentity();
}

// This test program where the child's user can run it. Natively the
// desktop user may not reach the build folder (a clone under /root), so the
// child runs from a copy in the folder, which every user may enter.
std::u16string ProgramTheChildReaches(const TempGameFolder& folder) {
#ifdef _WIN32
  (void)folder;
  return plat::ModuleFileName();
#else
  namespace fs = std::filesystem;
  const fs::path copy = folder.Path("child-program");
  fs::copy_file("/proc/self/exe", copy, fs::copy_options::overwrite_existing);
  fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  return GameFolder + u"child-program";
#endif
}

// Starts the child in the folder and gives what it wrote, or nothing when it
// was not started (then *error is LastError()).
std::optional<std::string> StartChild(const TempGameFolder& folder, bool unelevated,
                                      uint32_t* error) {
  plat::ProcessStart start;
  start.application = ProgramTheChildReaches(folder);
  start.commandLine = u"\"" + start.application +
                      u"\" --gtest_also_run_disabled_tests"
                      u" --gtest_filter=UnelevatedChild.DISABLED_WritesItsIdentity";
  start.workingFolder = GameFolder;
  start.hidden = true;
  start.unelevated = unelevated;
  plat::Process process;
  if (!process.Start(start)) {
    *error = plat::LastError();
    return std::nullopt;
  }
  EXPECT_TRUE(process.Wait(60000));
  EXPECT_EQ(process.ExitCode(), 0u);
  return folder.Read("identity.txt");
}

bool Elevated(const std::string& identity) { return identity.rfind("elevated=1", 0) == 0; }

// An unelevated start gives an unelevated child; without it the child runs as
// the caller does. Under Wine the test runs with Wine's default token, which
// is elevated and has no shell window: the linked limited token is the one
// there is.
TEST(UnelevatedStart, TheChildRunsUnelevatedExactlyWhenAsked) {
#ifndef _WIN32
  const bool setHere = geteuid() == 0 && !std::getenv("SUDO_UID") && !std::getenv("PKEXEC_UID");
  if (setHere) {
    setenv("SUDO_UID", "65534", 1);  // the rows below need a desktop user
    setenv("SUDO_GID", "65534", 1);
  }
#endif
  const bool selfElevated = Elevated(OwnIdentity());
  for (bool unelevated : {false, true}) {
    SCOPED_TRACE(unelevated ? "unelevated" : "as the caller");
    TempGameFolder folder;
    std::filesystem::permissions(folder.Path("."), std::filesystem::perms::all);
    uint32_t error = 0;
    const std::optional<std::string> identity = StartChild(folder, unelevated, &error);
    ASSERT_TRUE(identity.has_value()) << "error " << error;
    EXPECT_EQ(Elevated(*identity), !unelevated && selfElevated) << *identity;
  }
#ifndef _WIN32
  if (setHere) {
    unsetenv("SUDO_UID");
    unsetenv("SUDO_GID");
  }
#endif
}

#ifndef _WIN32
// Sets the environment variables for its scope, then takes them away.
class DesktopUserVariables {
 public:
  DesktopUserVariables(const char* pkexecUid, const char* sudoUid, const char* sudoGid) {
    Set("PKEXEC_UID", pkexecUid);
    Set("SUDO_UID", sudoUid);
    Set("SUDO_GID", sudoGid);
  }
  ~DesktopUserVariables() {
    unsetenv("PKEXEC_UID");
    unsetenv("SUDO_UID");
    unsetenv("SUDO_GID");
  }

 private:
  static void Set(const char* name, const char* value) {
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
};

// Root starts the program as the user who called pkexec or sudo, with that
// user's groups; with no such user (or root itself) nothing is started.
TEST(UnelevatedStart, RootStartsTheProgramAsTheDesktopUserOrNotAtAll) {
  if (geteuid() != 0) GTEST_SKIP() << "only root drops to the desktop user";
  struct Case {
    const char* name;
    const char* pkexecUid;
    const char* sudoUid;
    const char* sudoGid;
    const char* identity;  // nullptr: not started
  } cases[] = {
      {"pkexec, the account's group", "65534", nullptr, nullptr,
       "elevated=0 uid=65534 gid=65534 groups=65534"},
      {"sudo with its group", nullptr, "65534", "100", "elevated=0 uid=65534 gid=100 groups=100"},
      {"pkexec before sudo", "65534", "4242", "4242", "elevated=0 uid=65534 gid=65534 groups=65534"},
      {"sudo, no account", nullptr, "4242", "4343", "elevated=0 uid=4242 gid=4343 groups=4343"},
      {"pkexec, no account, no group", "4242", nullptr, nullptr, nullptr},
      {"no one", nullptr, nullptr, nullptr, nullptr},
      {"root itself", nullptr, "0", "0", nullptr},
      {"not a number", nullptr, "65534x", "65534", nullptr},
      {"empty", "", nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DesktopUserVariables variables(c.pkexecUid, c.sudoUid, c.sudoGid);
    TempGameFolder folder;
    std::filesystem::permissions(folder.Path("."), std::filesystem::perms::all);
    uint32_t error = 0;
    const std::optional<std::string> identity = StartChild(folder, true, &error);
    if (!c.identity) {
      EXPECT_FALSE(identity.has_value()) << *identity;
      EXPECT_EQ(error, plat::NoUnelevatedTokenError());
      continue;
    }
    ASSERT_TRUE(identity.has_value()) << "error " << error;
    EXPECT_EQ(*identity, c.identity);
  }
}

// A program that cannot be run as the user says why, as any start does.
TEST(UnelevatedStart, RootReportsWhyTheProgramCouldNotBeRunAsTheUser) {
  if (geteuid() != 0) GTEST_SKIP() << "only root drops to the desktop user";
  DesktopUserVariables variables(nullptr, "65534", "65534");
  TempGameFolder folder;
  folder.Write("closed.bin", "#!/bin/sh\n");
  std::filesystem::permissions(folder.Path("closed.bin"), std::filesystem::perms::owner_all);
  struct Case {
    const char* name;
    std::u16string application, workingFolder;
    uint32_t error;
  } cases[] = {
      {"no such program", GameFolder + u"missing.bin", u"", ENOENT},
      {"not the user's to run", GameFolder + u"closed.bin", u"", EACCES},
      {"no such folder", plat::ModuleFileName(), GameFolder + u"missing", ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::ProcessStart start;
    start.application = c.application;
    start.commandLine = u"\"" + c.application + u"\"";
    start.workingFolder = c.workingFolder;
    start.unelevated = true;
    plat::Process process;
    EXPECT_FALSE(process.Start(start));
    EXPECT_EQ(plat::LastError(), c.error);
  }
}
#endif

}  // namespace
