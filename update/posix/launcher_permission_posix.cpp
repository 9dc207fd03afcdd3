// The downloaded launcher is created with the default file mode; it gets the
// running launcher's mode bits so that it can be started after the swap.
#include <sys/stat.h>

#include "platform/posix/posix_path.h"
#include "update/run/self_update.h"

using plat::posix::NativePath;

bool CopyLauncherRunPermission(const std::u16string& running, const std::u16string& downloaded) {
  struct stat info;
  if (stat(NativePath(running).c_str(), &info) != 0) return false;
  return chmod(NativePath(downloaded).c_str(), info.st_mode & 07777) == 0;
}
