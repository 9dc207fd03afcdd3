// The rights of the launcher's own files that no one but the administrators
// may open (its state, its lock, its temporaries and parts): given at
// creation through CreateFileW's SECURITY_ATTRIBUTES, never afterwards, so
// that no ordinary user ever holds a handle on one.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

namespace plat::win32 {

// A protected list (it inherits nothing from the folder): SYSTEM and the
// Administrators with full control, and ownAccount too when it is given (the
// launcher's own account when it runs unelevated, so that it can still open
// what it made). False when it cannot be built.
bool PrivateFileAcl(const SID* ownAccount, std::vector<uint8_t>* acl);

// The attributes that give a new file that list, built once for the process
// (with the launcher's account when its token is not elevated); null when
// they cannot be built, and the file then gets its folder's rights.
SECURITY_ATTRIBUTES* PrivateFileSecurity();

}  // namespace plat::win32
