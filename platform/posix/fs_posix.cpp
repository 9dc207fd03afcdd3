#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/posix/administrators.h"
#include "platform/posix/posix_path.h"

namespace plat {

using posix::NativePath;
using posix::ToNative;

namespace {

// Seconds between 1601-01-01 and 1970-01-01.
constexpr uint64_t kEpochDifference = 11644473600ULL;

uint64_t FileTimeOf(const struct timespec& t) {
  return (static_cast<uint64_t>(t.tv_sec) + kEpochDifference) * 10000000ULL +
         static_cast<uint64_t>(t.tv_nsec) / 100;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder itself, not a link to one.
bool IsRealFolder(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// What fd is. Root and the launcher's own user count as the administrators.
void FactsOf(const struct stat& st, OpenFileFacts* out) {
  out->plainFile = S_ISREG(st.st_mode);
  out->links = static_cast<uint32_t>(st.st_nlink);
  out->administratorsOwn = posix::IsAdministratorsOwner(st.st_uid);
  out->size = out->plainFile ? static_cast<uint64_t>(st.st_size) : 0;
  out->lastWriteTime = FileTimeOf(st.st_mtim);
  out->changeTime = FileTimeOf(st.st_ctim);
  out->volume = static_cast<uint64_t>(st.st_dev);
  out->fileIndex = static_cast<uint64_t>(st.st_ino);
}

// Opens without ever waiting (a FIFO with no writer, a device) and keeps the
// descriptor only when it is what may be opened: a regular file, for writing
// with one name only (a character device too, as on Windows). The writing
// modes never follow a link at the end and never truncate at the open, so a
// refused item keeps its bytes. -1 with errno set otherwise.
int OpenChecked(const std::string& path, int flags, bool writing, mode_t mode = 0666) {
  int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  struct stat st;
  int error = 0;
  if (::fstat(fd, &st) != 0) {
    error = errno;
  } else if (S_ISDIR(st.st_mode)) {
    error = EISDIR;  // a folder opens for reading here but not on Windows
  } else if (S_ISREG(st.st_mode)) {
    if (writing && st.st_nlink > 1) error = EMLINK;
  } else if (!(writing && S_ISCHR(st.st_mode))) {
    error = ENXIO;
  }
  if (error == 0) {
    int status = ::fcntl(fd, F_GETFL);
    if (status != -1) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return fd;
  }
  ::close(fd);
  errno = error;
  return -1;
}

// Copies a regular file's bytes, permission bits and last-write time, as the
// system copy of Windows keeps them. exclusive: fail when the target exists.
// A failed copy leaves no partial target behind.
bool CopyRegularFile(const std::string& from, const std::string& to, bool exclusive,
                     bool followSource) {
  int in = OpenChecked(from, O_RDONLY | (followSource ? 0 : O_NOFOLLOW), false);
  if (in < 0) return false;
  struct stat st;
  if (::fstat(in, &st) != 0) {
    int error = errno;
    ::close(in);
    errno = error;
    return false;
  }
  // O_EXCL already refuses any existing name, a link included. An existing
  // target is emptied only once it is known to be a file with one name.
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | (exclusive ? O_EXCL : 0);
  int out = OpenChecked(to, flags, true);
  if (out >= 0 && !exclusive && ::ftruncate(out, 0) != 0) {
    ::close(out);
    out = -1;
  }
  if (out < 0) {
    int error = errno;
    ::close(in);
    errno = error;
    return false;
  }
  bool ok = true;
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ok = false;
      break;
    }
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      ssize_t put = ::write(out, buffer + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        ok = false;
        break;
      }
      done += put;
    }
    if (!ok) break;
  }
  if (ok) {
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out, times);
    ::fchmod(out, st.st_mode & 07777);
  }
  int error = errno;
  if (::close(out) != 0) ok = false;
  ::close(in);
  if (!ok) {
    ::unlink(to.c_str());
    errno = error ? error : EIO;
  }
  return ok;
}

}  // namespace

bool QueryAttributes(const std::u16string& path, FileAttributes* out) {
  std::string native;
  struct stat st;
  if (!ToNative(path, &native)) return false;
  if (::lstat(native.c_str(), &st) != 0) return false;
  out->directory = S_ISDIR(st.st_mode);
  out->link = S_ISLNK(st.st_mode);
  out->special = !out->directory && !out->link && !S_ISREG(st.st_mode);
  out->links = static_cast<uint32_t>(st.st_nlink);
  out->readOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  out->size = out->directory ? 0 : static_cast<uint64_t>(st.st_size);
  out->lastWriteTime = FileTimeOf(st.st_mtim);
  out->changeTime = FileTimeOf(st.st_ctim);
  out->volume = static_cast<uint64_t>(st.st_dev);
  out->fileIndex = static_cast<uint64_t>(st.st_ino);
  return true;
}

File::~File() { Close(); }

bool File::Open(const std::u16string& path, OpenMode mode) {
  Close();
  std::string native;
  if (!ToNative(path, &native)) return false;
  int flags = 0;
  bool writing = true;
  switch (mode) {
    case OpenMode::ReadSequential:
    case OpenMode::ReadShared:
      flags = O_RDONLY;
      writing = false;
      break;
    case OpenMode::AppendCreate:
      flags = O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW;
      break;
    case OpenMode::WriteTruncate:
      flags = O_WRONLY | O_CREAT | O_NOFOLLOW;
      break;
    case OpenMode::WriteExisting:
      flags = O_WRONLY | O_NOFOLLOW;
      break;
    case OpenMode::CreateNew:
    case OpenMode::CreatePrivate:
      flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
      break;
  }
  int fd = OpenChecked(native, flags, writing, mode == OpenMode::CreatePrivate ? 0600 : 0666);
  if (fd < 0) return false;
  if (mode == OpenMode::WriteTruncate && ::ftruncate(fd, 0) != 0) {
    struct stat st;
    // A character device has nothing to empty.
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
      int error = errno;
      ::close(fd);
      errno = error;
      return false;
    }
  }
  if (mode == OpenMode::ReadSequential) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  handle_ = fd;
  return true;
}

bool File::IsOpen() const { return handle_ >= 0; }

int64_t File::Read(void* buffer, size_t size) {
  if (handle_ < 0) {
    errno = EBADF;
    return -1;
  }
  for (;;) {
    ssize_t got = ::read(static_cast<int>(handle_), buffer, size);
    if (got < 0 && errno == EINTR) continue;
    return got < 0 ? -1 : got;
  }
}

bool File::Write(const void* data, size_t size, size_t* written) {
  size_t done = 0;
  bool ok = handle_ >= 0;
  if (!ok) errno = EBADF;
  while (ok && done < size) {
    ssize_t put = ::write(static_cast<int>(handle_), static_cast<const char*>(data) + done,
                          size - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = ENOSPC;
      ok = false;
      break;
    }
    done += static_cast<size_t>(put);
  }
  if (written) *written = done;
  return ok;
}

bool File::Seek(int64_t offset) {
  if (handle_ < 0) {
    errno = EBADF;
    return false;
  }
  return offset >= 0 && ::lseek(static_cast<int>(handle_), offset, SEEK_SET) == offset;
}

bool File::Facts(OpenFileFacts* out) const {
  struct stat st;
  if (handle_ < 0) {
    errno = EBADF;
    return false;
  }
  if (::fstat(static_cast<int>(handle_), &st) != 0) return false;
  FactsOf(st, out);
  return true;
}

bool File::Flush() {
  if (handle_ < 0) {
    errno = EBADF;
    return false;
  }
  return ::fsync(static_cast<int>(handle_)) == 0;
}

void File::Close() {
  if (handle_ >= 0) {
    ::close(static_cast<int>(handle_));
    handle_ = -1;
  }
}

std::FILE* OpenStream(const std::u16string& path, const char* mode) {
  std::string native = NativePath(path);
  if (native.empty() || IsFolder(native)) {
    errno = native.empty() ? ENOENT : EISDIR;
    return nullptr;
  }
  // Opened here rather than by fopen, which follows a link at the end and
  // waits on a FIFO.
  const bool writing = mode[0] == 'w' || mode[0] == 'a';
  const bool exclusive = std::strchr(mode, 'x') != nullptr;
  int flags = (std::strchr(mode, '+') ? O_RDWR : writing ? O_WRONLY : O_RDONLY);
  if (writing) flags |= O_CREAT | O_NOFOLLOW | (mode[0] == 'a' ? O_APPEND : 0);
  if (writing && exclusive) flags |= O_EXCL;
  int fd = OpenChecked(native, flags, writing);
  if (fd < 0) return nullptr;
  if (mode[0] == 'w' && !exclusive && ::ftruncate(fd, 0) != 0) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
      int error = errno;
      ::close(fd);
      errno = error;
      return nullptr;
    }
  }
  std::string streamMode;
  for (const char* c = mode; *c; ++c)
    if (*c != 'x') streamMode += *c;
  std::FILE* stream = ::fdopen(fd, streamMode.c_str());
  if (!stream) {
    int error = errno;
    ::close(fd);
    errno = error;
  }
  return stream;
}

bool StreamFacts(std::FILE* stream, OpenFileFacts* out) {
  struct stat st;
  if (!stream || ::fstat(::fileno(stream), &st) != 0) return false;
  FactsOf(st, out);
  return true;
}

bool DeleteFile(const std::u16string& path) {
  std::string native;
  if (!ToNative(path, &native)) return false;
  return ::unlink(native.c_str()) == 0;
}

bool RemoveLink(const std::u16string& path) {
  std::string native;
  struct stat st;
  if (!ToNative(path, &native) || ::lstat(native.c_str(), &st) != 0) return false;
  if (!S_ISLNK(st.st_mode)) {
    errno = EINVAL;
    return false;
  }
  return ::unlink(native.c_str()) == 0;
}

namespace {

// Rename that never replaces an existing target. Falls back to link + unlink
// (also atomic) where the file system lacks RENAME_NOREPLACE.
bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (!IsFolder(from)) {
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
  }
  if (Exists(to)) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

bool RenameFile(const std::u16string& from, const std::u16string& to) {
  std::string source, target;
  if (!ToNative(from, &source) || !ToNative(to, &target)) return false;
  return RenameNoReplace(source, target);
}

bool MoveFileReplaceWriteThrough(const std::u16string& from, const std::u16string& to) {
  std::string source, target;
  if (!ToNative(from, &source) || !ToNative(to, &target)) return false;
  // Windows never replaces a folder by a file; rename(2) would replace an
  // empty one. A link at the target is replaced itself, never followed.
  if (IsRealFolder(target)) {
    errno = EISDIR;
    return false;
  }
  // rename(2) never copies (another file system gives EXDEV), and the
  // write-through of a move that stays on its volume is no flush either: like
  // the system's own, the replace is atomic and is not synced file by file.
  return ::rename(source.c_str(), target.c_str()) == 0;
}

bool MoveFileAllowCopy(const std::u16string& from, const std::u16string& to) {
  std::string source, target;
  if (!ToNative(from, &source) || !ToNative(to, &target)) return false;
  if (RenameNoReplace(source, target)) return true;
  if (errno != EXDEV) return false;
  // Another file system: copy, then remove the original. Folders are not
  // copied across, as on Windows.
  if (IsFolder(source)) {
    errno = EXDEV;
    return false;
  }
  if (!CopyRegularFile(source, target, true, false)) return false;
  if (::unlink(source.c_str()) != 0) {
    // Keep exactly one copy: the original stays, the new copy goes.
    int error = errno;
    ::unlink(target.c_str());
    errno = error;
    return false;
  }
  return true;
}

bool CopyFileReplace(const std::u16string& from, const std::u16string& to) {
  std::string source, target;
  if (!ToNative(from, &source) || !ToNative(to, &target)) return false;
  return CopyRegularFile(source, target, false, true);
}

bool FreeSpace(const std::u16string& folder, uint64_t* bytes) {
  std::string native;
  if (!ToNative(folder, &native)) return false;
  struct statvfs st;
  if (::statvfs(native.c_str(), &st) != 0) return false;
  *bytes = static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_frsize);
  return true;
}

bool IsDiskFullError(uint32_t code) { return code == ENOSPC || code == EDQUOT; }

bool CreateFolder(const std::u16string& path) {
  std::string native;
  if (!ToNative(path, &native)) return false;
  return ::mkdir(native.c_str(), 0777) == 0;
}

namespace {

// Gives the item its mode as mode(current mode); chmod would change a link's
// target, and a link has no rights of its own: false on one.
bool ChangeMode(const std::u16string& path, mode_t (*mode)(mode_t)) {
  std::string native;
  struct stat st;
  if (!ToNative(path, &native)) return false;
  if (::lstat(native.c_str(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) {
    errno = ELOOP;
    return false;
  }
  return ::chmod(native.c_str(), mode(st.st_mode & 07777)) == 0;
}

}  // namespace

bool SetNormalAttributes(const std::u16string& path) {
  return ChangeMode(path, [](mode_t mode) -> mode_t { return mode | S_IWUSR; });
}

bool ListFolder(const std::u16string& folder, std::vector<DirEntry>* out) {
  std::string native;
  if (!ToNative(folder, &native)) return false;
  DIR* dir = ::opendir(native.c_str());
  if (!dir) return false;
  int dirFd = ::dirfd(dir);
  out->clear();
  errno = 0;
  while (struct dirent* entry = ::readdir(dir)) {
    DirEntry item;
    item.name = posix::FromUtf8(entry->d_name);
    // A symbolic link is an entry of its own, never a folder to walk into.
    if (entry->d_type == DT_DIR) {
      item.directory = true;
    } else if (entry->d_type == DT_LNK) {
      item.link = true;
    } else if (entry->d_type == DT_UNKNOWN) {
      struct stat st;
      if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        item.directory = S_ISDIR(st.st_mode);
        item.link = S_ISLNK(st.st_mode);
      }
    }
    out->push_back(std::move(item));
    errno = 0;
  }
  int error = errno;
  ::closedir(dir);
  errno = error;
  return error == 0;
}

bool SetReadOnlyAttribute(const std::u16string& path) {
  return ChangeMode(path, [](mode_t mode) -> mode_t {
    return mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  });
}

bool IsHeldError(uint32_t code) { return code == EBUSY || code == ETXTBSY; }

bool IsAccessDeniedError(uint32_t) { return false; }

uint32_t LastError() { return static_cast<uint32_t>(errno); }

void RestoreLastError(uint32_t code) { errno = static_cast<int>(code); }

}  // namespace plat
