// A new file that only its owner may read, for secrets such as signing keys.
#pragma once

#include <string>

namespace plat {

// Creates the file (it must not exist yet) and writes the data into it. On
// POSIX the file is created with mode 0600; on Windows it gets the default
// ACL of its folder (the user's own folders allow only the user and the
// administrators). False when the file exists or cannot be written; a file
// that was created but not fully written is removed again.
bool WriteNewPrivateFile(const std::u16string& path, const std::string& data);

// Gives a file made with OpenMode::CreatePrivate the rights a new file of its
// folder gets, once it is to become a file that others read (a part moved
// into place): mode 0644 on POSIX, the list its folder hands down on Windows
// (its own protected list dropped). Never through a link at the path: false
// on one, and when the system refuses the change.
bool GiveFolderRights(const std::u16string& path);

}  // namespace plat
