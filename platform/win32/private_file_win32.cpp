/*
 * Creates a file that must not exist yet, writes the data and flushes it to disk, reporting
 * success only when each step worked.
 */
#include "platform/private_file.h"

#include <windows.h>

#include "platform/win32/wide_path.h"

namespace plat {

bool WriteNewPrivateFile(const std::u16string& path, const std::string& data) {
  const std::wstring wide = win32::FilePath(path);
  if (wide.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  const wchar_t* name = wide.c_str();
  HANDLE file = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  size_t done = 0;
  while (ok && done < data.size()) {
    // Pieces of at most 1 MiB keep the size within a DWORD: 2.5 MiB goes out as 1, 1 and 0.5.
    DWORD chunk = static_cast<DWORD>(data.size() - done > 1u << 20 ? 1u << 20 : data.size() - done);
    DWORD written = 0;
    ok = WriteFile(file, data.data() + done, chunk, &written, nullptr) && written == chunk;
    done += written;
  }
  if (ok && !FlushFileBuffers(file)) ok = false;
  if (!CloseHandle(file)) ok = false;
  // CREATE_NEW made this file, so no earlier one is lost.
  if (!ok) DeleteFileW(name);
  return ok;
}

}  // namespace plat
