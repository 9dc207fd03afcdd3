// Flushing written files and a volume to the disk.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs.h"
#include "platform/posix/posix_path.h"

namespace plat {

using posix::ToNative;

bool FlushFile(const std::u16string& path) {
  std::string native;
  if (!ToNative(path, &native)) return false;
  // fsync takes a descriptor opened for reading; a link, a FIFO or a device
  // is never opened for it.
  int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  bool flushed = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::fsync(fd) == 0;
  int error = errno;
  ::close(fd);
  errno = error;
  return flushed;
}

bool FlushVolume(const std::u16string& folder) {
  std::string native;
  if (!ToNative(folder, &native)) return false;
  int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
  if (fd < 0) return false;
  bool flushed = ::syncfs(fd) == 0;
  int error = errno;
  ::close(fd);
  errno = error;
  return flushed;
}

}  // namespace plat
