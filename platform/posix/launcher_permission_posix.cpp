// The downloaded launcher is created with the default file mode; it gets the
// running launcher's mode bits so that it can be started after the swap.
#include <sys/stat.h>

#include "base/text.h"
#include "update/self_update.h"

namespace {
std::string SystemPath(const std::u16string& path) {
  std::string bytes = WideToUtf8(path);
  for (char& c : bytes) {
    if (c == '\\') c = '/';
  }
  return bytes;
}
}  // namespace

bool CopyLauncherRunPermission(const std::u16string& running, const std::u16string& downloaded) {
  struct stat info;
  if (stat(SystemPath(running).c_str(), &info) != 0) return false;
  return chmod(SystemPath(downloaded).c_str(), info.st_mode & 07777) == 0;
}
