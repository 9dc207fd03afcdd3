// Positioned writes into an open file (pwrite).
#include <unistd.h>

#include <cerrno>

#include "platform/fs.h"

namespace plat {

bool File::WriteAt(int64_t offset, const void* data, size_t size) {
  if (handle_ < 0 || offset < 0) {
    errno = handle_ < 0 ? EBADF : EINVAL;
    return false;
  }
  size_t done = 0;
  while (done < size) {
    // A short write goes on where it stopped: if 4 of 10 bytes at offset 100 are taken, the next
    // call writes 6 at 104. The file position does not move.
    const ssize_t put = ::pwrite(static_cast<int>(handle_), static_cast<const char*>(data) + done,
                                 size - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      // A return of 0 sets no errno, so one is supplied for the caller.
      if (put == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(put);
  }
  return true;
}

}  // namespace plat
