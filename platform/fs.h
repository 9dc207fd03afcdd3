// Files and folders. Paths are UTF-16 with "\" between folders on every
// platform; the POSIX layer turns "\" into "/" when it calls the system.
//
// Links: a symbolic link, a junction or any other reparse point is reported
// as what it is and never followed at the end of a path by a query, a write,
// an attribute change or a delete. Folders on the way to the last name are
// the system's to resolve: the callers that write check them first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// <windows.h> names DeleteFile as a macro; the layer's function keeps its name
// in every file that includes both.
#ifdef DeleteFile
#undef DeleteFile
#endif

namespace plat {

struct FileAttributes {
  bool directory = false;  // a real folder; never set for a link
  bool link = false;       // a symbolic link, junction or other reparse point
  bool readOnly = false;
  uint64_t size = 0;
  uint64_t lastWriteTime = 0;  // 100-ns units since 1601-01-01 UTC
  // A FIFO, device or socket: nothing the launcher reads or writes. Windows
  // knows none in a folder (WSL's special files are reparse points: links).
  bool special = false;
  // Names the item has (hard links).
  uint32_t links = 1;
  // What an ordinary user cannot set back, for the digest cache's stamp: the
  // change time of the item's own record (st_ctim, 100-ns units since 1601),
  // which any change of its bytes, times, owner or names sets to now (0 on
  // Windows, where whoever may write a file may also set every one of its
  // times); and the item's id, its volume (st_dev; the volume serial number)
  // and its number there (st_ino; the file index), which a new file never
  // shares with one still there. 0 where the system cannot tell.
  uint64_t changeTime = 0;
  uint64_t volume = 0;
  uint64_t fileIndex = 0;
};

// One attribute query of the item itself (lstat; on Windows
// GetFileAttributesExW and, for a file, one handle opened for attributes only,
// never following a reparse point, whose GetFileInformationByHandle gives the
// names and the id; 1 name and no id where no such handle opens): a link at
// the end of the path is reported with its own attributes, never its
// target's. Folders and links report 1 name and no id on Windows. False when
// the path cannot be reached.
bool QueryAttributes(const std::u16string& path, FileAttributes* out);

// True when QueryAttributes reaches the path (a link counts as there).
inline bool Exists(const std::u16string& path) {
  FileAttributes attributes;
  return QueryAttributes(path, &attributes);
}

enum class OpenMode {
  ReadSequential,  // read; others may read, write and delete; existing file; sequential hint
  ReadShared,      // read; others may read; existing file
  AppendCreate,    // append data only; others may read; opened or created
  WriteTruncate,   // write; others may read; created or emptied
  CreateNew,       // write; others may read; a new file only: fails when the name is taken
  // As CreateNew, for the launcher's own state, lock, temporaries and parts:
  // no one but the administrators may open the file, from its creation on
  // (mode 0600, the owner being root or the launcher's own user; on Windows
  // a protected list of SYSTEM and the Administrators, and the launcher's
  // own account when it is not elevated).
  CreatePrivate,
  // Write at any place (File::WriteAt); others may read; an existing file
  // only, nothing emptied: a part filled in place by several connections.
  WriteExisting,
};
// The writing modes never open a link at the end of the path, nor a file with
// more than one name (a hard link), a FIFO or a socket: Open fails and leaves
// the item and anything it leads to as they were. A new file (CreateNew) gets
// the folder's inherited rights (CreatePrivate: its own, above) and the launcher as its owner, never those of
// a file planted under its name. The reading modes open a regular file only,
// never waiting on a FIFO or a device.

// What an open file is, read from its handle rather than its path again.
struct OpenFileFacts {
  bool plainFile = false;  // a regular file: no folder, link, device, pipe or socket
  uint32_t links = 0;      // names it has; more than 1: hard-linked
  // Owned by the administrators: on Windows the Administrators group, SYSTEM
  // or the launcher's own account (its default owner, which elevated is the
  // Administrators group, or its user); on Linux root or the launcher's own
  // user. Never another account's.
  bool administratorsOwn = false;
  uint64_t size = 0;
  // As in FileAttributes, of the open file itself.
  uint64_t lastWriteTime = 0;
  uint64_t changeTime = 0;
  uint64_t volume = 0;
  uint64_t fileIndex = 0;
};

// Owns one open file.
class File {
 public:
  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool Open(const std::u16string& path, OpenMode mode);
  bool IsOpen() const;
  // Bytes read, 0 at the end, -1 on a failure.
  int64_t Read(void* buffer, size_t size);
  // True when all bytes were written; *written says how many were.
  bool Write(const void* data, size_t size, size_t* written);
  // Writes at offset bytes from the start (a writing mode other than
  // AppendCreate); several threads may write their own places of one open
  // file at once. Where Write and Read go on afterwards is not defined (Windows
  // moves the position, POSIX does not). True when all bytes were written.
  bool WriteAt(int64_t offset, const void* data, size_t size);
  // Moves the read position to offset bytes from the start; false when the
  // system refuses it.
  bool Seek(int64_t offset);
  // What the open file is; false when the system cannot tell.
  bool Facts(OpenFileFacts* out) const;
  // Returns once the bytes written so far are on the disk (FlushFileBuffers,
  // fsync); false when the system refuses it.
  bool Flush();
  void Close();

 private:
  intptr_t handle_ = -1;
};

// A C stream on a UTF-16 path (wide-named open, no sharing restriction). A
// writing mode ("w", "a") fails where a writing mode of File fails; with "x"
// ("wbx", "abx") it makes a new file only, like CreateNew. A reading mode
// opens a regular file only.
std::FILE* OpenStream(const std::u16string& path, const char* mode);
// What the stream's file is, as File::Facts.
bool StreamFacts(std::FILE* stream, OpenFileFacts* out);

// Removes a file, or a link to a file itself (never its target); a read-only
// mark does not keep a file (on Windows as on POSIX).
bool DeleteFile(const std::u16string& path);
// Removes a link itself, to a file or to a folder (a junction too), never its
// target. False when the path is no link or the link stays.
bool RemoveLink(const std::u16string& path);
// Rename that fails when the target exists.
bool RenameFile(const std::u16string& from, const std::u16string& to);
// Move onto the target, replacing it, returning only when it is on disk.
bool MoveFileReplaceWriteThrough(const std::u16string& from, const std::u16string& to);
// Move that may copy and delete across volumes and never replaces a file.
bool MoveFileAllowCopy(const std::u16string& from, const std::u16string& to);
// Never writes through a link at the target: such a target makes it fail.
bool CopyFileReplace(const std::u16string& from, const std::u16string& to);
bool CreateFolder(const std::u16string& path);
// Clears read-only, hidden and system; false on a link, which keeps its own.
bool SetNormalAttributes(const std::u16string& path);

struct DirEntry {
  std::u16string name;
  bool directory = false;  // a real folder to walk into; never set for a link
  bool link = false;       // a symbolic link, junction or other reparse point
};
// Lists folder + "*" (folder ends with "\"), "." and ".." included where the
// system reports them. False when the folder cannot be listed.
bool ListFolder(const std::u16string& folder, std::vector<DirEntry>* out);

// The bytes the calling user may still write on the volume that holds the
// folder (GetDiskFreeSpaceExW, statvfs). False when the system cannot tell.
bool FreeSpace(const std::u16string& folder, uint64_t* bytes);

// Whether a system error code says the volume is full (ERROR_DISK_FULL,
// ERROR_HANDLE_DISK_FULL; ENOSPC, EDQUOT).
bool IsDiskFullError(uint32_t code);

// Marks a file read-only and keeps its other attributes (Windows); takes
// every write permission away (POSIX). False on a link, which keeps its own.
bool SetReadOnlyAttribute(const std::u16string& path);

// Returns once the file's bytes are on the disk (FlushFileBuffers, fsync).
// False when it cannot be opened (a link is not) or the system refuses.
bool FlushFile(const std::u16string& path);
// Returns once every file of the volume that holds the folder is on the disk
// (the volume's FlushFileBuffers, which needs administrator rights; syncfs).
// False when the system refuses it.
bool FlushVolume(const std::u16string& folder);

// The calling thread's last system error code (GetLastError or errno).
uint32_t LastError();
// Puts a code saved from LastError back, for a caller that reads it later.
void RestoreLastError(uint32_t code);

// True when the error code says another program holds the file for a while,
// as a virus scanner or an indexer holds a file just written: a sharing or
// lock violation, access refused or a mapped file (Windows); EBUSY or ETXTBSY
// (POSIX, where they are rare). The caller may try again.
bool IsHeldError(uint32_t code);
// Among those, access refused (Windows' ERROR_ACCESS_DENIED), which is mostly
// lasting: a running program, Controlled Folder Access, an access list. A
// file being deleted gives it for a moment too. Never true on POSIX.
bool IsAccessDeniedError(uint32_t code);

}  // namespace plat
