#include <windows.h>
// <windows.h> names DeleteFile as a macro; the layer's own function must keep
// its name.
#undef DeleteFile

#include <fcntl.h>
#include <io.h>

#include <aclapi.h>

#include <cstring>

#include "platform/fs.h"
#include "platform/win32/administrators.h"
#include "platform/win32/delete_open_file.h"
#include "platform/win32/private_security.h"
#include "platform/win32/wide_path.h"

namespace plat {

using win32::FilePath;

namespace {

uint64_t Combine(DWORD high, DWORD low) { return (static_cast<uint64_t>(high) << 32) | low; }

// An empty wide path stands for a path the system must not see.
bool Refused(const std::wstring& path) {
  if (!path.empty()) return false;
  SetLastError(ERROR_INVALID_NAME);
  return true;
}

bool IsReparsePoint(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

// The error of a write refused because the name is a link.
constexpr DWORD kLinkRefused = ERROR_CANT_RESOLVE_FILENAME;

// True when the name exists and is a link (read without following it).
bool NamesALink(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && IsReparsePoint(attributes);
}

// Whether sid is the token's default owner or its user.
bool IsTokenSid(HANDLE token, TOKEN_INFORMATION_CLASS kind, PSID sid) {
  DWORD size = 0;
  GetTokenInformation(token, kind, nullptr, 0, &size);
  if (size == 0) return false;
  std::string buffer(size, '\0');
  if (!GetTokenInformation(token, kind, buffer.data(), size, &size)) return false;
  PSID own = kind == TokenOwner ? reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner
                                : reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  return EqualSid(sid, own) != FALSE;
}

bool FactsOfHandle(HANDLE file, OpenFileFacts* out) {
  *out = OpenFileFacts{};
  if (GetFileType(file) != FILE_TYPE_DISK) return true;  // a device or a pipe: no file
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info)) return false;
  out->plainFile = !IsReparsePoint(info.dwFileAttributes) &&
                   (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  out->links = info.nNumberOfLinks;
  out->size = out->plainFile ? Combine(info.nFileSizeHigh, info.nFileSizeLow) : 0;
  out->lastWriteTime = Combine(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime);
  out->volume = info.dwVolumeSerialNumber;
  out->fileIndex = Combine(info.nFileIndexHigh, info.nFileIndexLow);
  out->administratorsOwn = win32::IsAdministratorsOwner(file);
  return true;
}

// Opens or creates a file for writing without following a link at the end of
// the path: the reparse point itself is opened and then refused, so neither
// it nor its target changes; so is a file with more than one name, whose
// other names may lie outside the folder. truncate: empty the file once it
// is known to be the file itself. disposition: OPEN_ALWAYS, OPEN_EXISTING, or CREATE_NEW for
// a new file only.
HANDLE OpenForWriting(const std::wstring& path, DWORD access, DWORD share, bool truncate,
                      DWORD disposition = OPEN_ALWAYS, SECURITY_ATTRIBUTES* security = nullptr) {
  // The attributes and the owner are read back from the handle, which needs
  // the rights to.
  HANDLE file = CreateFileW(path.c_str(), access | FILE_READ_ATTRIBUTES | READ_CONTROL, share,
                            security, disposition,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return file;
  BY_HANDLE_FILE_INFORMATION info;
  bool plainFile = GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
                   !IsReparsePoint(info.dwFileAttributes) &&
                   (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                   info.nNumberOfLinks <= 1;
  // A character device (NUL, a console) has no file information and is no
  // link; it has nothing to empty either.
  const bool device = !plainFile && GetFileType(file) == FILE_TYPE_CHAR;
  if (!plainFile && !device) {
    CloseHandle(file);
    SetLastError(kLinkRefused);
    return INVALID_HANDLE_VALUE;
  }
  if (truncate && !device) {
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN) || !SetEndOfFile(file)) {
      DWORD error = GetLastError();
      CloseHandle(file);
      SetLastError(error);
      return INVALID_HANDLE_VALUE;
    }
  }
  return file;
}

// FlushFileBuffers on an opened file or volume, which is then closed; the
// flush's error stays the last error.
bool FlushAndClose(HANDLE handle) {
  if (handle == INVALID_HANDLE_VALUE) return false;
  BOOL flushed = FlushFileBuffers(handle);
  DWORD error = GetLastError();
  CloseHandle(handle);
  SetLastError(error);
  return flushed;
}

// A reading handle of anything but a file on disk (a pipe, a device) is closed.
HANDLE KeepDiskFile(HANDLE file) {
  if (file == INVALID_HANDLE_VALUE || GetFileType(file) == FILE_TYPE_DISK) return file;
  CloseHandle(file);
  SetLastError(kLinkRefused);
  return INVALID_HANDLE_VALUE;
}

// The number of names of the file at path (1 when it cannot be opened to tell).
DWORD NameCount(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  BY_HANDLE_FILE_INFORMATION info;
  DWORD count = GetFileInformationByHandle(file, &info) ? info.nNumberOfLinks : 1;
  CloseHandle(file);
  return count;
}

}  // namespace

File::~File() { Close(); }

bool File::Open(const std::u16string& path, OpenMode mode) {
  Close();
  std::wstring wide = FilePath(path);
  if (Refused(wide)) return false;
  DWORD access = 0, share = 0, disposition = 0, flags = FILE_ATTRIBUTE_NORMAL;
  switch (mode) {
    case OpenMode::ReadSequential:
      access = GENERIC_READ;
      share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
      disposition = OPEN_EXISTING;
      flags = FILE_FLAG_SEQUENTIAL_SCAN;
      break;
    case OpenMode::ReadShared:
      access = GENERIC_READ;
      share = FILE_SHARE_READ;
      disposition = OPEN_EXISTING;
      break;
    case OpenMode::AppendCreate:
    case OpenMode::WriteTruncate:
    case OpenMode::CreateNew:
    case OpenMode::CreatePrivate:
    case OpenMode::WriteExisting: {
      const bool truncate = mode == OpenMode::WriteTruncate;
      const bool fresh = mode == OpenMode::CreateNew || mode == OpenMode::CreatePrivate;
      HANDLE file = OpenForWriting(
          wide, mode == OpenMode::AppendCreate ? FILE_APPEND_DATA : GENERIC_WRITE,
          FILE_SHARE_READ, truncate,
          fresh ? CREATE_NEW : mode == OpenMode::WriteExisting ? OPEN_EXISTING : OPEN_ALWAYS,
          mode == OpenMode::CreatePrivate ? win32::PrivateFileSecurity() : nullptr);
      if (file == INVALID_HANDLE_VALUE) return false;
      handle_ = reinterpret_cast<intptr_t>(file);
      return true;
    }
  }
  HANDLE file =
      KeepDiskFile(CreateFileW(wide.c_str(), access, share, nullptr, disposition, flags, nullptr));
  if (file == INVALID_HANDLE_VALUE) return false;
  handle_ = reinterpret_cast<intptr_t>(file);
  return true;
}

bool File::IsOpen() const { return handle_ != -1; }

int64_t File::Read(void* buffer, size_t size) {
  if (handle_ == -1) {
    SetLastError(ERROR_INVALID_HANDLE);
    return -1;
  }
  DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
  DWORD got = 0;
  if (!ReadFile(reinterpret_cast<HANDLE>(handle_), buffer, chunk, &got, nullptr)) return -1;
  return got;
}

bool File::Write(const void* data, size_t size, size_t* written) {
  size_t done = 0;
  bool ok = handle_ != -1;
  if (!ok) SetLastError(ERROR_INVALID_HANDLE);
  while (ok && done < size) {
    size_t left = size - done;
    DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD put = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(handle_), static_cast<const char*>(data) + done,
                   chunk, &put, nullptr) ||
        put == 0) {
      ok = false;
      break;
    }
    done += put;
  }
  if (written) *written = done;
  return ok;
}

bool File::Seek(int64_t offset) {
  if (handle_ == -1) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  return offset >= 0 &&
         SetFilePointerEx(reinterpret_cast<HANDLE>(handle_), distance, nullptr, FILE_BEGIN);
}

bool File::Facts(OpenFileFacts* out) const {
  if (handle_ == -1) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return FactsOfHandle(reinterpret_cast<HANDLE>(handle_), out);
}

bool File::Flush() {
  if (handle_ == -1) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return FlushFileBuffers(reinterpret_cast<HANDLE>(handle_));
}

void File::Close() {
  if (handle_ != -1) {
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
  }
}

std::FILE* OpenStream(const std::u16string& path, const char* mode) {
  std::wstring wide = FilePath(path);
  if (Refused(wide)) return nullptr;
  std::wstring wideMode;
  for (const char* c = mode; *c; ++c)
    if (*c != 'x') wideMode += static_cast<wchar_t>(*c);
  // Opened here and handed to the C run time, which would follow a link when
  // writing and may not take the extended path form.
  const bool update = std::strchr(mode, '+') != nullptr;
  const bool append = mode[0] == 'a';
  const bool exclusive = std::strchr(mode, 'x') != nullptr;
  HANDLE file = INVALID_HANDLE_VALUE;
  int flags = std::strchr(mode, 'b') ? _O_BINARY : _O_TEXT;
  if (mode[0] == 'w' || append) {
    file = OpenForWriting(wide, GENERIC_WRITE | (update ? GENERIC_READ : 0),
                          FILE_SHARE_READ | FILE_SHARE_WRITE, !append && !exclusive,
                          exclusive ? CREATE_NEW : OPEN_ALWAYS);
    if (append) flags |= _O_APPEND;
  } else {
    // Anything but a file on disk (a pipe, a device) is not read.
    file = KeepDiskFile(CreateFileW(wide.c_str(), GENERIC_READ | (update ? GENERIC_WRITE : 0),
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!update) flags |= _O_RDONLY;
  }
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), flags);
  if (fd < 0) {
    CloseHandle(file);
    return nullptr;
  }
  std::FILE* stream = _wfdopen(fd, wideMode.c_str());
  if (!stream) _close(fd);
  return stream;
}

bool StreamFacts(std::FILE* stream, OpenFileFacts* out) {
  if (!stream) return false;
  return FactsOfHandle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))), out);
}

bool DeleteFile(const std::u16string& path) {
  std::wstring wide = FilePath(path);
  if (Refused(wide)) return false;
  if (DeleteFileW(wide.c_str())) return true;
  // DeleteFileW refuses a file marked read-only; such a file (a planted part,
  // say) goes as it does on POSIX, through a handle of its own on the name
  // itself, never a link's target, and never a folder.
  const DWORD error = GetLastError();
  if (error != ERROR_ACCESS_DENIED) return false;
  HANDLE file = CreateFileW(wide.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    SetLastError(error);
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info;
  const bool deleted = GetFileInformationByHandle(file, &info) &&
                       (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) &&
                       !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                       win32::DeleteOpenFile(file, true);
  CloseHandle(file);
  if (!deleted) SetLastError(error);
  return deleted;
}

bool RenameFile(const std::u16string& from, const std::u16string& to) {
  std::wstring source = FilePath(from), target = FilePath(to);
  return !Refused(source) && !Refused(target) && MoveFileExW(source.c_str(), target.c_str(), 0);
}

bool MoveFileReplaceWriteThrough(const std::u16string& from, const std::u16string& to) {
  std::wstring source = FilePath(from), target = FilePath(to);
  return !Refused(source) && !Refused(target) &&
         MoveFileExW(source.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

bool MoveFileAllowCopy(const std::u16string& from, const std::u16string& to) {
  std::wstring source = FilePath(from), target = FilePath(to);
  return !Refused(source) && !Refused(target) &&
         MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_COPY_ALLOWED);
}

bool CopyFileReplace(const std::u16string& from, const std::u16string& to) {
  std::wstring source = FilePath(from), target = FilePath(to);
  if (Refused(source) || Refused(target)) return false;
  // CopyFileW would write into the target of a link at the destination, and
  // into the file that a hard link there shares its bytes with.
  if (NamesALink(target) || NameCount(target) > 1) {
    SetLastError(kLinkRefused);
    return false;
  }
  return CopyFileW(source.c_str(), target.c_str(), FALSE);
}

bool FreeSpace(const std::u16string& folder, uint64_t* bytes) {
  std::wstring wide = FilePath(folder);
  if (Refused(wide)) return false;
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExW(wide.c_str(), &available, nullptr, nullptr)) return false;
  *bytes = available.QuadPart;
  return true;
}

bool IsDiskFullError(uint32_t code) {
  return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL;
}

bool CreateFolder(const std::u16string& path) {
  std::wstring wide = FilePath(path);
  return !Refused(wide) && CreateDirectoryW(wide.c_str(), nullptr);
}

bool SetNormalAttributes(const std::u16string& path) {
  std::wstring wide = FilePath(path);
  if (Refused(wide)) return false;
  if (NamesALink(wide)) {
    SetLastError(kLinkRefused);
    return false;
  }
  return SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
}

bool ListFolder(const std::u16string& folder, std::vector<DirEntry>* out) {
  std::wstring wide = FilePath(folder);
  if (Refused(wide)) return false;
  wide += L'*';
  out->clear();
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(wide.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) {
    // A folder without a single entry (a drive's root) is still a folder.
    return GetLastError() == ERROR_FILE_NOT_FOUND;
  }
  do {
    DirEntry entry;
    entry.name = win32::FromWide(data.cFileName, wcslen(data.cFileName));
    // A junction or a folder link is an entry of its own, never a folder to
    // walk into.
    entry.link = IsReparsePoint(data.dwFileAttributes);
    entry.directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !entry.link;
    out->push_back(std::move(entry));
  } while (FindNextFileW(find, &data));
  DWORD error = GetLastError();
  FindClose(find);
  SetLastError(error);
  return error == ERROR_NO_MORE_FILES;
}

bool SetReadOnlyAttribute(const std::u16string& path) {
  std::wstring wide = FilePath(path);
  if (Refused(wide)) return false;
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if (IsReparsePoint(attributes)) {
    SetLastError(kLinkRefused);
    return false;
  }
  if (attributes & FILE_ATTRIBUTE_READONLY) return true;
  attributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL);
  return SetFileAttributesW(wide.c_str(), attributes | FILE_ATTRIBUTE_READONLY);
}

bool FlushFile(const std::u16string& path) {
  std::wstring wide = FilePath(path);
  if (Refused(wide)) return false;
  // FlushFileBuffers needs a handle with the right to write; the file is
  // neither created nor followed through a link.
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  return FlushAndClose(file);
}

bool FlushVolume(const std::u16string& folder) {
  std::wstring wide = FilePath(folder);
  if (Refused(wide)) return false;
  std::wstring mountPoint(wide.size() + 2, L'\0');
  if (!GetVolumePathNameW(wide.c_str(), mountPoint.data(), static_cast<DWORD>(mountPoint.size())))
    return false;
  mountPoint.resize(wcslen(mountPoint.c_str()));
  // The mount point of a drive is asked for as "C:\", the form the volume
  // call documents, not as the extended path it came back in.
  if (mountPoint.size() > 5 && mountPoint.compare(0, 4, L"\\\\?\\") == 0 && mountPoint[5] == L':')
    mountPoint.erase(0, 4);
  // The volume itself, opened by its \\?\Volume{...} name without the last
  // separator (with it, the name would be the volume's root folder).
  wchar_t volume[64];
  if (!GetVolumeNameForVolumeMountPointW(mountPoint.c_str(), volume, 64)) return false;
  std::wstring device(volume);
  if (!device.empty() && device.back() == L'\\') device.pop_back();
  HANDLE handle = CreateFileW(device.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  return FlushAndClose(handle);
}

bool IsHeldError(uint32_t code) {
  switch (code) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_ACCESS_DENIED:
    // A file mapped into a process (a running program's DLL being scanned)
    // refuses to be replaced the same way.
    case ERROR_USER_MAPPED_FILE:
      return true;
    default:
      return false;
  }
}

bool IsAccessDeniedError(uint32_t code) { return code == ERROR_ACCESS_DENIED; }

uint32_t LastError() { return GetLastError(); }

void RestoreLastError(uint32_t code) { SetLastError(code); }

}  // namespace plat

namespace plat::win32 {

// Whether the owner is the Administrators group, SYSTEM or this process's own
// account: its default owner (the Administrators group in an elevated
// process) or its user (whose files an elevated launcher writes under Wine).
// Another account's file never is.
bool IsAdministratorsOwner(HANDLE file) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                      nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  bool own = owner && (IsWellKnownSid(owner, WinBuiltinAdministratorsSid) ||
                       IsWellKnownSid(owner, WinLocalSystemSid));
  HANDLE token = nullptr;
  if (!own && owner && OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    own = IsTokenSid(token, TokenOwner, owner) || IsTokenSid(token, TokenUser, owner);
    CloseHandle(token);
  }
  LocalFree(descriptor);
  return own;
}

}  // namespace plat::win32
