// Who counts as the administrators for a file in the game folder: root, or
// the launcher's own user (a launcher that is not root can own files only as
// itself). One rule for resuming a part, believing the cache and the rights
// change's look at left temporaries.
#pragma once

#include <sys/types.h>
#include <unistd.h>

namespace plat::posix {

inline bool IsAdministratorsOwner(uid_t owner) { return owner == 0 || owner == ::geteuid(); }

}  // namespace plat::posix
