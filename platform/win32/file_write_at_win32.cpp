// Positioned writes into an open file: WriteFile with the offset in an
// OVERLAPPED on a handle opened for synchronous use, which the system runs
// one at a time per handle, each at its own offset.
#include <windows.h>

#include "platform/fs.h"

namespace plat {

bool File::WriteAt(int64_t offset, const void* data, size_t size) {
  if (handle_ == -1 || offset < 0) {
    SetLastError(handle_ == -1 ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    return false;
  }
  size_t done = 0;
  while (done < size) {
    const size_t left = size - done;
    const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    const uint64_t at = static_cast<uint64_t>(offset) + done;
    OVERLAPPED place{};
    place.Offset = static_cast<DWORD>(at & 0xffffffffu);
    place.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD put = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(handle_), static_cast<const char*>(data) + done, chunk,
                   &put, &place) ||
        put == 0) {
      return false;
    }
    done += put;
  }
  return true;
}

}  // namespace plat
