// The access lists of the game folder and of everything below it, as plain
// functions on lists: the folder's own protected list, the list an item below
// keeps, and whether a folder's owner and list are exactly the folder's ones;
// and, for the tests, the walk below the folder that applies them.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "update/guard/folder_rights.h"

// Any right to change an item: write or append data (add a file or a folder),
// extended attributes, attributes, delete, delete a child, change the rights
// or the owner, generic write or all.
inline constexpr DWORD kAnyWriteRight = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                                        FILE_DELETE_CHILD | FILE_WRITE_ATTRIBUTES | DELETE |
                                        WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// The game folder's list, set as protected (inheriting nothing from above):
// SYSTEM and Administrators (and TrustedInstaller when the system has it)
// with full control, Users with read and execute, all inherited by every
// folder and file below. False when it cannot be built.
bool GameFolderAcl(bool withTrustedInstaller, std::vector<uint8_t>* acl);

// The list of an item below the game folder: its own entries, less every
// allowing one that grants any write right to an account other than SYSTEM,
// Administrators or TrustedInstaller (Everyone, INTERACTIVE, CREATOR OWNER, a
// user's own account, Authenticated Users, Users...), inherit-only ones
// included; then what it inherits from the game folder's list (a folder the
// entries for itself and its children, a file those for itself). The
// entries it inherited before are dropped: they came from lists that no
// longer hold. A missing list counts as an empty one.
bool BelowItemAcl(const ACL* current, bool folder, bool withTrustedInstaller,
                  std::vector<uint8_t>* acl);

// True when the owner is the Administrators group and the list is protected
// and holds exactly the entries of GameFolderAcl (TrustedInstaller's may be
// there or not), so that nobody else may write anything in the folder.
bool IsGameFolderSecurity(const SID* owner, const ACL* dacl, bool protectedList);

// IsGameFolderSecurity of a descriptor read back (owner and list).
bool IsGameFolderDescriptor(const void* descriptor);

// The Administrators group, for the owner of every item.
const SID* AdministratorsSid();

// True when the descriptor's owner is the Administrators group.
bool OwnedByAdministrators(const void* descriptor);

// The walk of FixFolderRights below the game folder alone (the folder itself
// is left as it is): every item is taken as described there.
RightsChange TakeEverythingBelowGameFolder();
