// Who counts as the administrators for a file in the game folder: the
// Administrators group, SYSTEM or the launcher's own account (its default
// owner, the Administrators group when elevated, or its user, to whom Wine
// gives the files an elevated launcher makes). One rule for resuming a part,
// believing the cache and the rights change's look at left temporaries.
#pragma once

#include <windows.h>

namespace plat::win32 {

// Whether the open item's owner is one of them; the handle needs READ_CONTROL.
bool IsAdministratorsOwner(HANDLE item);

}  // namespace plat::win32
