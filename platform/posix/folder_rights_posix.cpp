// Folder rights on Linux: group and other write permission is taken from
// every file and folder below the game folder. Symbolic links are not
// followed, so nothing outside the folder is changed.
#include <ftw.h>
#include <sys/stat.h>

#include <atomic>

#include "platform/posix/posix_path.h"
#include "update/folder_rights.h"

namespace {

std::atomic<bool> allChanged{true};

int RemoveSharedWrite(const char* path, const struct stat* info, int type, struct FTW*) {
  if (type == FTW_SL || type == FTW_SLN) return 0;
  if (type == FTW_NS || type == FTW_DNR) {
    allChanged = false;
    return 0;
  }
  mode_t mode = info->st_mode & 07777;
  if ((mode & (S_IWGRP | S_IWOTH)) == 0) return 0;
  if (chmod(path, mode & ~(S_IWGRP | S_IWOTH)) != 0) allChanged = false;
  return 0;
}

}  // namespace

bool OrdinaryUsersMayWriteFolder() {
  const std::string path = plat::posix::NativePath(RightsTargetFolder());
  struct stat info;
  if (path.empty() || lstat(path.c_str(), &info) != 0) return true;
  return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

bool FixFolderRights() {
  std::u16string folder = RightsTargetFolder();
  if (folder.empty()) return false;
  std::string path = plat::posix::NativePath(folder);
  if (path.empty()) return false;
  allChanged = true;
  if (nftw(path.c_str(), RemoveSharedWrite, 32, FTW_PHYS) != 0) return false;
  return allChanged.load();
}
