// The user on whose behalf root runs: the one who called pkexec or sudo.
#pragma once

#include <sys/types.h>

#include <vector>

namespace plat::posix {

struct DesktopUser {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;  // supplementary groups, the primary one among them
};

// From PKEXEC_UID, else SUDO_UID with SUDO_GID, the group and groups of the
// user's account where it has one. False when neither names a user other
// than root, or no group is known for it.
bool FindDesktopUser(DesktopUser* user);

// Starts the program as the user (supplementary groups, group, then user
// are set in the child before the program is run, in the folder when one is
// given). The child's id, or -1 with errno set.
pid_t StartAsUser(const DesktopUser& user, const char* application, char* const argv[],
                  const char* folder);

}  // namespace plat::posix
