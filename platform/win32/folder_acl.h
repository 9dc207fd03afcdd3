// The game folder's access list: whether ordinary users (Users, S-1-5-32-545,
// and Authenticated Users, S-1-5-11) may still write, and the list that takes
// that away while they keep reading and running the game.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// True when an allowing entry for either group holds a write right (writing
// or appending data, attributes, extended attributes, deleting, changing the
// rights or the owner, generic write or all), inherited or not, for the folder
// itself or only for what it holds. No list at all lets everyone do anything.
bool AclLetsOrdinaryUsersWrite(const ACL* dacl);

// The list to set as protected (inheriting nothing) on the game folder: every
// entry of the current list that is not for the two groups, as the folder's
// own, then read and execute for both groups, inherited by every folder and
// file below. False when the list cannot be built.
bool ProtectedGameFolderAcl(const ACL* current, std::vector<uint8_t>* acl);

// The folder's list as it stands: false when it cannot be read; *open is then
// left alone.
bool ReadFolderAcl(const std::u16string& folder, bool* open);
