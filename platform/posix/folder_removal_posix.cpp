/*
 * Removes a folder only when it is empty, as rmdir refuses one with entries; lstat keeps a link to
 * a folder from counting as one.
 */
#include "platform/folder_removal.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/posix_path.h"

namespace plat {

bool RemoveEmptyFolder(const std::u16string& path) {
  std::string native;
  struct stat st;
  if (!posix::ToNative(path, &native) || ::lstat(native.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return false;
  }
  return ::rmdir(native.c_str()) == 0;
}

}  // namespace plat
