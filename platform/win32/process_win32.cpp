#include <windows.h>
#include <shellapi.h>

#include "platform/process.h"
#include "platform/win32/unelevated_start.h"
#include "platform/win32/wide_path.h"

namespace plat {

// The whole path, however long: a path cut at the old 260-unit limit would end
// inside a folder name and make the folder above the game its game folder.
// A launcher restarted through its "\\?\" path keeps its ordinary name, as the
// game folder and every line of the log have it.
std::u16string ModuleFileName() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) return win32::OrdinaryPath(win32::FromWide(buffer.data(), length));
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

// QueryFullProcessImageNameW reports no size it would need: a buffer that is
// too small only fails, so it doubles up to the longest path there is.
std::u16string ProcessImagePath(uint32_t processId) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  if (!process) return {};
  std::u16string path;
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = static_cast<DWORD>(buffer.size());
    if (QueryFullProcessImageNameW(process, 0, buffer.data(), &length)) {
      path = win32::OrdinaryPath(win32::FromWide(buffer.data(), length));
      break;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || buffer.size() >= 32768) break;
    buffer.resize(buffer.size() * 2);
  }
  CloseHandle(process);
  return path;
}

std::u16string SystemDirectory() {
  wchar_t buffer[MAX_PATH];
  UINT length = GetSystemDirectoryW(buffer, MAX_PATH);
  // When the buffer is too small the call returns the size it needs, not a length written.
  if (length == 0 || length >= MAX_PATH) return {};
  return win32::FromWide(buffer, length);
}

Process::~Process() { Close(); }

bool Process::Start(const ProcessStart& start) {
  Close();
  // CreateProcessW takes a program path of MAX_PATH units or more only in the
  // extended form (its current folder it takes at no length above MAX_PATH).
  std::wstring application = start.application.size() < MAX_PATH
                                 ? win32::WidePath(start.application)
                                 : win32::FilePath(start.application);
  std::wstring folder = win32::WidePath(start.workingFolder);
  if (application.empty() || (folder.empty() && !start.workingFolder.empty()) ||
      start.commandLine.find(u'\0') != std::u16string::npos) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  // CreateProcessW may write into the command line, so it gets its own copy.
  std::wstring commandLine(reinterpret_cast<const wchar_t*>(start.commandLine.c_str()),
                           start.commandLine.size());
  commandLine.push_back(L'\0');
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  DWORD creation = 0;
  if (start.hidden) {
    creation = CREATE_NO_WINDOW;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
  }
  PROCESS_INFORMATION info = {};
  const wchar_t* current = folder.empty() ? nullptr : folder.c_str();
  // A caller that is not elevated starts nothing elevated anyway.
  const bool created =
      start.unelevated && win32::RunsElevated()
          ? win32::CreateUnelevatedProcess(application.c_str(), commandLine.data(), creation,
                                           current, &startup, &info)
          : CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                           creation, nullptr, current, &startup, &info);
  if (!created) return false;
  process_ = reinterpret_cast<intptr_t>(info.hProcess);
  thread_ = reinterpret_cast<intptr_t>(info.hThread);
  return true;
}

bool Process::Wait(uint32_t timeoutMs) {
  if (!process_) return true;
  // A timeout of 0 only polls. False means still running, or that the wait itself failed.
  return WaitForSingleObject(reinterpret_cast<HANDLE>(process_), timeoutMs) == WAIT_OBJECT_0;
}

uint32_t Process::ExitCode() {
  DWORD code = 1;
  // Call this after Wait has returned true: a child still running yields STILL_ACTIVE (259).
  // Without a process the answer is 1, a failure.
  if (!process_ || !GetExitCodeProcess(reinterpret_cast<HANDLE>(process_), &code)) return 1;
  return code;
}

void Process::Close() {
  if (thread_) CloseHandle(reinterpret_cast<HANDLE>(thread_));
  if (process_) CloseHandle(reinterpret_cast<HANDLE>(process_));
  process_ = 0;
  thread_ = 0;
}

uint32_t NoUnelevatedTokenError() { return ERROR_NO_TOKEN; }

bool StartDetached(const ProcessStart& start) {
  Process process;
  // The destructor closes the handles on return; the child runs on.
  return process.Start(start);
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  std::vector<std::string> out;
  int count = 0;
  LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!args) return out;
  // Index 0 is the program's name. Empty arguments stay as empty strings, so positions hold.
  for (int i = 1; i < count; ++i) {
    int wideLength = static_cast<int>(wcslen(args[i]));
    int bytes = WideCharToMultiByte(CP_UTF8, 0, args[i], wideLength, nullptr, 0, nullptr, nullptr);
    std::string arg(bytes > 0 ? bytes : 0, '\0');
    if (bytes > 0) {
      WideCharToMultiByte(CP_UTF8, 0, args[i], wideLength, arg.data(), bytes, nullptr, nullptr);
    }
    out.push_back(std::move(arg));
  }
  LocalFree(args);
  return out;
}

void EndProcessNow(uint32_t exitCode) {
  TerminateProcess(GetCurrentProcess(), exitCode);
  ExitProcess(exitCode);  // not reached
}

}  // namespace plat
