// Links on the way from the game folder: the launcher writes, moves and
// sweeps only through real folders, never through a symbolic link, junction
// or other reparse point that someone placed in the game folder. The checks of
// single files are here, for every floor; the folders on the way to a listed
// file are checked in update/game_paths.h.
#pragma once

#include <string>

#include "platform/fs.h"

// True when the last name of the path is a link. A file that the launcher
// reads only to write it back (kovarn.cfg, launcher.cache) is not read
// through one, so that no content from outside the game folder is copied in.
bool IsLink(const std::u16string& path);

// A temporary file of the launcher's own that is a link was not made by the
// launcher: the link itself is removed (its target is not touched) and
// logged, so that the file is written afresh. True when one was removed.
bool RemoveLinkedTemporary(const std::u16string& path);

// A temporary file of the launcher's own is always made afresh: whatever has
// its name (a file left by a crash or planted, a hard link, a FIFO, a link) is
// removed first, never its target, so that the new file gets the folder's
// rights and the launcher as its owner. A link, a FIFO, a device, a socket or
// a hard link is logged. True when nothing is left at the path.
bool RemoveLeftTemporary(const std::u16string& path);

// Whether an open file is a file of the launcher's own that it may go on
// with: a regular file with one name, owned by the administrators (see
// plat::OpenFileFacts).
bool IsOwnPlainFile(const plat::OpenFileFacts& facts);

// fullPath without the GameFolder in front, for log lines.
std::u16string RelativeToGameFolder(const std::u16string& fullPath);
