// The protected folders of a Linux system: "/", the home folder (as $HOME
// says and as the passwd entry says), the system's own folders and the
// temporary folder ($TMPDIR, and /tmp). Each by its realpath and, where that
// differs or the folder is missing, also as named.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/posix/posix_path.h"
#include "update/guard/game_folder_choice.h"

const bool kFolderNamesIgnoreCase = false;

namespace {

const char* const kSystemFolders[] = {
    "/bin", "/boot", "/dev",  "/etc", "/lib", "/lib32", "/lib64", "/libx32", "/lost+found",
    "/media", "/mnt", "/opt", "/proc", "/root", "/run", "/sbin", "/snap", "/srv", "/sys",
    "/usr", "/var",
};

bool RealFolder(const std::string& path, std::string* real) {
  char buffer[PATH_MAX];
  if (path.empty() || realpath(path.c_str(), buffer) == nullptr) return false;
  struct stat info;
  if (stat(buffer, &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  *real = buffer;
  return true;
}

void Add(std::vector<ProtectedFolder>& folders, const std::string& path, const char16_t* what) {
  if (path.empty() || path[0] != '/') return;  // only a full path names a folder
  std::string real;
  if (RealFolder(path, &real)) folders.push_back({plat::posix::PortablePath(real), what});
  if (real != path) folders.push_back({plat::posix::PortablePath(path), what});
}

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

bool CanonicalFolder(const std::u16string& folder, std::u16string* canonical) {
  std::string native;
  if (!plat::posix::ToNative(folder, &native)) return false;
  std::string real;
  if (!RealFolder(native, &real)) return false;
  *canonical = plat::posix::PortablePath(real);
  return true;
}

std::vector<ProtectedFolder> ProtectedFolders(const std::u16string& canonicalGame) {
  std::vector<ProtectedFolder> folders;
  Add(folders, "/", u"the root folder");
  Add(folders, Variable("HOME"), u"the home folder");
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
    Add(folders, entry->pw_dir, u"the home folder");
  for (const char* folder : kSystemFolders) Add(folders, folder, u"a system folder");
  Add(folders, Variable("TMPDIR"), u"the temporary folder");
  Add(folders, "/tmp", u"the temporary folder");
  return folders;
}
