// The desktop user's unelevated token comes from the shell's process (the
// desktop window's owner), which runs unelevated as the signed-in user even
// when an administrator's elevation was given by another account. Where there
// is no shell window, the caller's own linked limited token is tried: Windows
// hands that one out only at identification level (it cannot start a
// program), Wine hands it out usable. Either way the new process's own token
// decides: a CreateProcessWithTokenW that ignores its token (Wine's does) or a
// shell that runs elevated gives an elevated process, and that one is ended
// while it is still suspended.
#include "platform/win32/unelevated_start.h"

namespace plat::win32 {

namespace {

constexpr DWORD kPrimaryAccess = TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY |
                                 TOKEN_ADJUST_DEFAULT | TOKEN_ADJUST_SESSIONID;

// Closes a handle at the end of its scope.
class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE value = nullptr) : value_(value) {}
  ~OwnedHandle() {
    if (value_ && value_ != INVALID_HANDLE_VALUE) CloseHandle(value_);
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  HANDLE get() const { return value_; }
  HANDLE* put() { return &value_; }

 private:
  HANDLE value_;
};

// 1: elevated, 0: not, -1: cannot be read.
int TokenElevated(HANDLE token) {
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  if (!GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size)) return -1;
  return elevation.TokenIsElevated ? 1 : 0;
}

bool PrimaryCopy(HANDLE token, OwnedHandle* primary) {
  return DuplicateTokenEx(token, kPrimaryAccess, nullptr, SecurityImpersonation, TokenPrimary,
                          primary->put());
}

bool ShellToken(OwnedHandle* primary) {
  HWND shell = GetShellWindow();
  DWORD processId = 0;
  if (!shell || !GetWindowThreadProcessId(shell, &processId) || processId == 0) return false;
  OwnedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  OwnedHandle token;
  return process.get() && OpenProcessToken(process.get(), TOKEN_DUPLICATE, token.put()) &&
         PrimaryCopy(token.get(), primary);
}

bool LinkedToken(OwnedHandle* primary) {
  OwnedHandle own;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, own.put())) return false;
  TOKEN_LINKED_TOKEN linked{};
  DWORD size = 0;
  if (!GetTokenInformation(own.get(), TokenLinkedToken, &linked, sizeof linked, &size)) {
    return false;
  }
  OwnedHandle limited(linked.LinkedToken);
  return PrimaryCopy(limited.get(), primary);
}

bool ProcessRunsUnelevated(HANDLE process) {
  OwnedHandle token;
  return OpenProcessToken(process, TOKEN_QUERY, token.put()) && TokenElevated(token.get()) == 0;
}

void EndSuspended(PROCESS_INFORMATION* info) {
  TerminateProcess(info->hProcess, 1);
  CloseHandle(info->hThread);
  CloseHandle(info->hProcess);
  *info = {};
}

}  // namespace

bool RunsElevated() {
  OwnedHandle token;
  return !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put()) ||
         TokenElevated(token.get()) != 0;
}

bool CreateUnelevatedProcess(const wchar_t* application, wchar_t* commandLine, DWORD creation,
                             const wchar_t* folder, STARTUPINFOW* startup,
                             PROCESS_INFORMATION* info) {
  DWORD failure = ERROR_NO_TOKEN;
  bool (*const sources[])(OwnedHandle*) = {ShellToken, LinkedToken};
  for (auto source : sources) {
    OwnedHandle token;
    if (!source(&token)) continue;
    for (int way = 0; way < 2; ++way) {
      const DWORD flags = creation | CREATE_SUSPENDED;
      // Both may write into the command line; it stays the same string.
      const bool created =
          way == 0 ? CreateProcessWithTokenW(token.get(), 0, application, commandLine, flags,
                                             nullptr, folder, startup, info)
                   : CreateProcessAsUserW(token.get(), application, commandLine, nullptr,
                                          nullptr, FALSE, flags, nullptr, folder, startup, info);
      if (!created) {
        // Missing privileges are the token's way failing; anything else is
        // the program's own (not found, not a program) and is what is told.
        const DWORD error = GetLastError();
        if (error != ERROR_PRIVILEGE_NOT_HELD && failure == ERROR_NO_TOKEN) failure = error;
        continue;
      }
      if (ProcessRunsUnelevated(info->hProcess)) {
        ResumeThread(info->hThread);
        return true;
      }
      EndSuspended(info);
    }
  }
  SetLastError(failure);
  return false;
}

}  // namespace plat::win32
