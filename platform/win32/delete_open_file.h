// Deleting a file through a handle of its own, read-only mark or not.
#pragma once

#include <windows.h>

namespace plat::win32 {

// Marks the open file for deletion, which happens when its last handle
// closes. The disposition that ignores the read-only mark comes first; a
// system without it (before Windows 10 1809, Wine 8) gets the mark taken off
// first when the handle may write attributes (FILE_WRITE_ATTRIBUTES), and put
// back when the delete is still refused. The handle needs DELETE access.
bool DeleteOpenFile(HANDLE file, bool mayWriteAttributes);

}  // namespace plat::win32
