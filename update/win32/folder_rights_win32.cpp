// Folder rights on Windows, through the security API on handles: the game
// folder gets the Administrators group as owner and its own protected list
// (folder_acl.h); every item below, opened by its name relative to its
// folder's handle without following a reparse point, gets the same owner and
// a list that inherits the folder's and keeps none of its own write grants to
// others. A folder is changed before it is listed; a reparse point is left
// as it is and never entered. The low-level call that sets
// the rights leaves the system's own walk through the children out, so
// nothing but this walk touches them. The backup, restore and ownership
// privileges are enabled for the walk only, so that items whose lists keep
// the administrators out can still be opened and taken.
#include "update/guard/folder_rights.h"

#include <windows.h>
#include <sddl.h>
#include <winternl.h>

#include <utility>
#include <vector>

#include "base/own_names.h"
#include "platform/win32/administrators.h"
#include "platform/win32/delete_open_file.h"
#include "platform/win32/wide_path.h"
#include "update/list/game_paths.h"
#include "update/win32/folder_acl.h"

namespace {

constexpr ULONG kFileOpen = 1;                      // FILE_OPEN
constexpr ULONG kOpenReparsePoint = 0x00200000;     // FILE_OPEN_REPARSE_POINT
constexpr ULONG kOpenForBackup = 0x00004000;        // FILE_OPEN_FOR_BACKUP_INTENT
constexpr ULONG kSynchronousIo = 0x00000020;        // FILE_SYNCHRONOUS_IO_NONALERT
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kTakeAccess = READ_CONTROL | WRITE_DAC | WRITE_OWNER | FILE_READ_ATTRIBUTES |
                              SYNCHRONIZE;
constexpr int kMaxDepth = 256;

using NtCreateFileFunction = LONG(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES,
                                          PIO_STATUS_BLOCK, PLARGE_INTEGER, ULONG, ULONG, ULONG,
                                          ULONG, PVOID, ULONG);

NtCreateFileFunction NtCreateFileEntry() {
  static const auto function = reinterpret_cast<NtCreateFileFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtCreateFile")));
  return function;
}

class Handle {
 public:
  explicit Handle(HANDLE value = INVALID_HANDLE_VALUE) : value_(value) {}
  ~Handle() {
    if (valid()) CloseHandle(value_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return value_ && value_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return value_; }

 private:
  HANDLE value_;
};

// Enables the privileges that let an administrator open and take any item,
// and puts the token back as it was at the end of its scope.
class TakingPrivileges {
 public:
  TakingPrivileges() {
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token_)) {
      token_ = nullptr;
      return;
    }
    const wchar_t* names[] = {L"SeBackupPrivilege", L"SeRestorePrivilege",
                              L"SeTakeOwnershipPrivilege"};
    std::vector<uint8_t> buffer(sizeof(TOKEN_PRIVILEGES) + 3 * sizeof(LUID_AND_ATTRIBUTES));
    auto* wanted = reinterpret_cast<TOKEN_PRIVILEGES*>(buffer.data());
    wanted->PrivilegeCount = 0;
    for (const wchar_t* name : names) {
      LUID_AND_ATTRIBUTES& entry = wanted->Privileges[wanted->PrivilegeCount];
      if (!LookupPrivilegeValueW(nullptr, name, &entry.Luid)) continue;
      entry.Attributes = SE_PRIVILEGE_ENABLED;
      ++wanted->PrivilegeCount;
    }
    previous_.assign(buffer.size(), 0);
    DWORD size = 0;
    if (!AdjustTokenPrivileges(token_, FALSE, wanted, static_cast<DWORD>(previous_.size()),
                               reinterpret_cast<TOKEN_PRIVILEGES*>(previous_.data()), &size)) {
      previous_.clear();
    }
  }
  ~TakingPrivileges() {
    if (!token_) return;
    if (!previous_.empty()) {
      AdjustTokenPrivileges(token_, FALSE, reinterpret_cast<TOKEN_PRIVILEGES*>(previous_.data()),
                            0, nullptr, nullptr);
    }
    CloseHandle(token_);
  }
  TakingPrivileges(const TakingPrivileges&) = delete;
  TakingPrivileges& operator=(const TakingPrivileges&) = delete;

 private:
  HANDLE token_ = nullptr;
  std::vector<uint8_t> previous_;
};

bool TrustedInstallerPresent() {
  PSID sid = nullptr;
  if (!ConvertStringSidToSidW(
          L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", &sid)) {
    return false;
  }
  wchar_t name[256], domain[256];
  DWORD nameSize = 256, domainSize = 256;
  SID_NAME_USE use;
  const bool known = LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use);
  LocalFree(sid);
  return known;
}

// Opens name in the folder of the given handle, never following a reparse
// point at the name.
HANDLE OpenRelative(HANDLE folder, const std::wstring& name, ACCESS_MASK access) {
  NtCreateFileFunction create = NtCreateFileEntry();
  if (!create || name.size() > 32767) return INVALID_HANDLE_VALUE;
  UNICODE_STRING text;
  text.Buffer = const_cast<wchar_t*>(name.c_str());
  text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
  IO_STATUS_BLOCK status;
  HANDLE handle = INVALID_HANDLE_VALUE;
  const LONG result = create(&handle, access, &attributes, &status, nullptr, 0, kShareAll,
                             kFileOpen, kOpenReparsePoint | kOpenForBackup | kSynchronousIo,
                             nullptr, 0);
  return result >= 0 ? handle : INVALID_HANDLE_VALUE;
}

// Sets owner and list on the open item with the low-level call (no walk
// through children by the system).
bool SetItemSecurity(HANDLE item, std::vector<uint8_t>& acl, bool protectedList) {
  SECURITY_DESCRIPTOR descriptor;
  if (!InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorOwner(&descriptor, const_cast<SID*>(AdministratorsSid()), FALSE) ||
      !SetSecurityDescriptorDacl(&descriptor, TRUE, reinterpret_cast<ACL*>(acl.data()), FALSE) ||
      !SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED | SE_DACL_AUTO_INHERITED,
                                    protectedList ? SE_DACL_PROTECTED : SE_DACL_AUTO_INHERITED)) {
    return false;
  }
  const SECURITY_INFORMATION what =
      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
      (protectedList ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
  // The control bits in the descriptor say the same; a system that refuses the
  // two inheritance flags in the call gets them from there.
  return SetKernelObjectSecurity(item, what, &descriptor) ||
         SetKernelObjectSecurity(item, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                 &descriptor);
}

// The item's list as it stands (empty when it has none or it cannot be read).
bool ReadItemSecurity(HANDLE item, std::vector<uint8_t>* descriptor) {
  DWORD size = 0;
  const SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  GetKernelObjectSecurity(item, what, nullptr, 0, &size);
  if (size == 0) return false;
  descriptor->assign(size, 0);
  return GetKernelObjectSecurity(item, what, descriptor->data(), size, &size);
}

struct Walk {
  bool withTrustedInstaller = false;
  // The game folder itself was taken: every temporary below goes, the
  // launcher's own too (see RightsChange::removedTemporaries).
  bool everyTemporary = false;
  bool allChanged = true;
  int64_t shared = 0;
  std::u16string firstShared;
  std::vector<RemovedTemporary> removedTemporaries;
};

enum class Temporary { NotOthers, Removed, RemovedOwn, Stays };

// A temporary of the launcher's that someone else made would become the
// Administrators' here and then pass as the launcher's own, while its maker
// may still hold it open: it is deleted through a handle of its own instead
// (the folder is already taken, so the name is still this item), never
// followed and never taken. Reparse points and folders are not temporaries.
// Once the game folder itself was taken, the launcher's own temporaries go
// too (RemovedOwn), without a line.
Temporary RemoveOthersTemporary(HANDLE folder, const std::wstring& name, HANDLE item,
                                bool everyTemporary, RemovedTemporary::Kind* kind) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(item, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
    return Temporary::NotOthers;
  }
  const bool others = !plat::win32::IsAdministratorsOwner(item);
  if (!others && !everyTemporary) return Temporary::NotOthers;
  *kind = info.nNumberOfLinks > 1 ? RemovedTemporary::Kind::SharedName
                                  : RemovedTemporary::Kind::OthersFile;
  // A read-only mark would refuse the delete: the handle may take it off
  // where the system has no disposition that ignores it.
  constexpr DWORD kDeleteAccess = DELETE | SYNCHRONIZE | FILE_READ_ATTRIBUTES;
  HANDLE opened = OpenRelative(folder, name, kDeleteAccess | FILE_WRITE_ATTRIBUTES);
  const bool mayWriteAttributes = opened != INVALID_HANDLE_VALUE;
  if (!mayWriteAttributes) opened = OpenRelative(folder, name, kDeleteAccess);
  Handle doomed(opened);
  if (!doomed.valid()) return Temporary::Stays;
  if (!plat::win32::DeleteOpenFile(doomed.get(), mayWriteAttributes)) return Temporary::Stays;
  return others || info.nNumberOfLinks > 1 ? Temporary::Removed : Temporary::RemovedOwn;
}

void TakeFolderItems(HANDLE folder, const std::u16string& relative, int depth, Walk& walk);

// Takes one item below the game folder, open with kTakeAccess.
void TakeItem(HANDLE item, const std::u16string& relative, int depth, Walk& walk) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(item, &info)) {
    walk.allChanged = false;
    return;
  }
  // A reparse point is neither entered nor changed: the launcher never goes
  // through one, and Wine, for one, applies rights set on a link's own handle
  // to its target.
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return;
  const bool folder = info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
  if (!folder && info.nNumberOfLinks > 1) {
    if (walk.shared++ == 0) walk.firstShared = relative;
    walk.allChanged = false;
    return;
  }
  std::vector<uint8_t> descriptor, acl;
  PACL current = nullptr;
  BOOL present = FALSE, defaulted = FALSE;
  if (!ReadItemSecurity(item, &descriptor) ||
      !GetSecurityDescriptorDacl(descriptor.data(), &present, &current, &defaulted) ||
      !BelowItemAcl(present ? current : nullptr, folder, walk.withTrustedInstaller, &acl) ||
      !SetItemSecurity(item, acl, false)) {
    walk.allChanged = false;
  }
  if (folder) TakeFolderItems(item, relative, depth + 1, walk);
}

// Lists a folder already taken (so no one else may add, rename or remove a
// name in it any more) and takes every item in it.
void TakeFolderItems(HANDLE taken, const std::u16string& relative, int depth, Walk& walk) {
  if (depth > kMaxDepth) {
    walk.allChanged = false;
    return;
  }
  Handle listing(ReOpenFile(taken, FILE_LIST_DIRECTORY | SYNCHRONIZE, kShareAll,
                            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT));
  if (!listing.valid()) {
    walk.allChanged = false;
    return;
  }
  std::vector<std::wstring> names;
  std::vector<uint8_t> buffer(64 * 1024);
  FILE_INFO_BY_HANDLE_CLASS kind = FileFullDirectoryRestartInfo;
  while (GetFileInformationByHandleEx(listing.get(), kind, buffer.data(),
                                      static_cast<DWORD>(buffer.size()))) {
    kind = FileFullDirectoryInfo;
    for (size_t offset = 0;;) {
      const auto* entry = reinterpret_cast<const FILE_FULL_DIR_INFO*>(buffer.data() + offset);
      std::wstring name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") names.push_back(name);
      if (entry->NextEntryOffset == 0) break;
      offset += entry->NextEntryOffset;
    }
  }
  if (GetLastError() != ERROR_NO_MORE_FILES) walk.allChanged = false;
  for (const std::wstring& name : names) {
    const std::u16string wide = plat::win32::FromWide(name.c_str(), name.size());
    std::u16string path = relative;
    if (!path.empty()) path += u'\\';
    path += wide;
    Handle item(OpenRelative(taken, name, kTakeAccess));
    if (!item.valid()) {
      walk.allChanged = false;
      continue;
    }
    // The running launcher's lock keeps the list it was made with (and is
    // open shared with no one); one that someone else made is removed as
    // their temporaries are, never taken, so that it never passes as a
    // launcher's lock.
    const OwnName* own = OwnNameOf(RelativeKey(path), u"");
    const bool lock = own && own->kind == OwnKind::FolderLock;
    if (lock || IsLauncherTemporary(path)) {
      RemovedTemporary removed{path};
      const Temporary temporary = RemoveOthersTemporary(
          taken, name, item.get(), walk.everyTemporary && !lock, &removed.kind);
      if (temporary == Temporary::Removed) walk.removedTemporaries.push_back(removed);
      if (temporary == Temporary::Stays) walk.allChanged = false;
      if (lock || temporary != Temporary::NotOthers) continue;
    }
    TakeItem(item.get(), path, depth, walk);
  }
}

// The game folder itself; its own path is the system's to resolve (it is
// where the launcher runs), nothing below it is.
HANDLE OpenGameFolder(DWORD access) {
  const std::wstring path = plat::win32::WidePath(RightsTargetFolder());
  if (path.empty()) return INVALID_HANDLE_VALUE;
  return CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool KeepsRights(HANDLE folder) {
  DWORD flags = 0;
  if (!GetVolumeInformationByHandleW(folder, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0)) {
    return true;  // unknown: the change is tried and its read-back decides
  }
  return (flags & FILE_PERSISTENT_ACLS) != 0;
}

bool HeldBy(HANDLE folder) {
  std::vector<uint8_t> descriptor;
  return ReadItemSecurity(folder, &descriptor) && IsGameFolderDescriptor(descriptor.data());
}

RightsChange TakeEverythingBelow(HANDLE folder, bool withTrustedInstaller, bool everyTemporary) {
  Walk walk;
  walk.withTrustedInstaller = withTrustedInstaller;
  walk.everyTemporary = everyTemporary;
  TakeFolderItems(folder, u"", 0, walk);
  RightsChange change;
  change.outcome = walk.allChanged ? RightsOutcome::Changed : RightsOutcome::Failed;
  change.sharedFiles = walk.shared;
  change.firstShared = walk.firstShared;
  change.removedTemporaries = std::move(walk.removedTemporaries);
  return change;
}

}  // namespace

bool FolderRightsHeld() {
  Handle folder(OpenGameFolder(READ_CONTROL));
  return folder.valid() && HeldBy(folder.get());
}

RightsChange FixFolderRights() {
  RightsChange change;
  TakingPrivileges privileges;
  Handle folder(OpenGameFolder(kTakeAccess));
  if (!folder.valid()) return change;
  if (!KeepsRights(folder.get())) {
    change.outcome = RightsOutcome::NotKept;
    return change;
  }
  const bool withTrustedInstaller = TrustedInstallerPresent();
  std::vector<uint8_t> acl;
  if (!GameFolderAcl(withTrustedInstaller, &acl) || !SetItemSecurity(folder.get(), acl, true)) {
    return change;  // not administrator: nothing below could be taken either
  }
  // A drive that takes rights and keeps none of them (Wine's, some network
  // shares) does not even keep the owner just set.
  std::vector<uint8_t> descriptor;
  if (!ReadItemSecurity(folder.get(), &descriptor) || !OwnedByAdministrators(descriptor.data())) {
    change.outcome = RightsOutcome::NotKept;
    return change;
  }
  change = TakeEverythingBelow(folder.get(), withTrustedInstaller, true);
  if (!HeldBy(folder.get())) change.outcome = RightsOutcome::Failed;
  return change;
}

RightsChange TakeEverythingBelowGameFolder() {
  TakingPrivileges privileges;
  Handle folder(OpenGameFolder(kTakeAccess));
  if (!folder.valid()) return {};
  return TakeEverythingBelow(folder.get(), TrustedInstallerPresent(), false);
}
