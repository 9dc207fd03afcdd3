#include "platform/operator_output.h"

#include <windows.h>

#include <string>

#include "platform/win32/wide_path.h"

namespace plat {

namespace {

std::string Utf8Of(const std::wstring& text) {
  if (text.empty()) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                 nullptr, nullptr);
  std::string out(size > 0 ? size : 0, '\0');
  if (size > 0)
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
  return out;
}

// A handle that leads somewhere: a file or a pipe that the starting program
// set up ("VorandLauncher.exe --version > version.txt").
bool IsRedirected(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  DWORD type = GetFileType(handle);
  return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE;
}

}  // namespace

void ShowOperatorText(const std::u16string& text) {
  const std::wstring wide(reinterpret_cast<const wchar_t*>(text.data()), text.size());
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (IsRedirected(out)) {
    const std::string bytes = Utf8Of(wide);
    DWORD written = 0;
    WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    return;
  }
  // A console program waits for its child; cmd.exe does not wait for a
  // window program, so the text lands after its prompt, as with other
  // window programs that answer --version.
  if (AttachConsole(ATTACH_PARENT_PROCESS)) {
    HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    if (console != INVALID_HANDLE_VALUE) {
      std::wstring lines = L"\r\n";
      for (wchar_t unit : wide) lines += unit == L'\n' ? std::wstring(L"\r\n") : std::wstring(1, unit);
      DWORD written = 0;
      WriteConsoleW(console, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr);
      CloseHandle(console);
      FreeConsole();
      return;
    }
    FreeConsole();
  }
  MessageBoxW(nullptr, wide.c_str(), L"Vorand launcher", MB_OK | MB_ICONINFORMATION);
}

std::u16string ShownPath(const std::u16string& path) { return path; }

}  // namespace plat
