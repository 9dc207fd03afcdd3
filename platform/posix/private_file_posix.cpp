#include "platform/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/posix_path.h"

namespace plat {

bool WriteNewPrivateFile(const std::u16string& path, const std::string& data) {
  std::string native = posix::NativePath(path);
  if (native.empty()) return false;
  int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (!ok) ::unlink(native.c_str());
  return ok;
}

bool GiveFolderRights(const std::u16string& path) {
  std::string native = posix::NativePath(path);
  if (native.empty()) return false;
  // The launcher's umask is 022: 0644 is what any new file of its gets.
  int fd = ::open(native.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                  ::fchmod(fd, (st.st_mode & 0111) | 0644) == 0;
  ::close(fd);
  return ok;
}

}  // namespace plat
