#include "update/win32/folder_acl.h"

#include <aclapi.h>
#include <sddl.h>

namespace {

constexpr DWORD kReadAndExecute = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;
constexpr BYTE kInheritedByAll = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;

// NT SERVICE\TrustedInstaller, which owns the system's own files.
const wchar_t kTrustedInstaller[] =
    L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

struct Sids {
  BYTE system[SECURITY_MAX_SID_SIZE];
  BYTE administrators[SECURITY_MAX_SID_SIZE];
  BYTE users[SECURITY_MAX_SID_SIZE];
  BYTE trustedInstaller[SECURITY_MAX_SID_SIZE];
  bool ready = false;

  Sids() {
    bool ok = Make(WinLocalSystemSid, system) && Make(WinBuiltinAdministratorsSid, administrators) &&
              Make(WinBuiltinUsersSid, users);
    PSID parsed = nullptr;
    if (ok && ConvertStringSidToSidW(kTrustedInstaller, &parsed)) {
      ok = CopySid(sizeof trustedInstaller, trustedInstaller, parsed);
      LocalFree(parsed);
    } else {
      ok = false;
    }
    ready = ok;
  }
  static bool Make(WELL_KNOWN_SID_TYPE type, BYTE* out) {
    DWORD size = SECURITY_MAX_SID_SIZE;
    return CreateWellKnownSid(type, nullptr, out, &size);
  }
  bool Is(const void* sid, const BYTE* known) const {
    return EqualSid(const_cast<void*>(sid), const_cast<BYTE*>(known));
  }
  // The accounts that may keep a write right below the game folder.
  bool IsAdministration(const void* sid) const {
    return Is(sid, system) || Is(sid, administrators) || Is(sid, trustedInstaller);
  }
};

const Sids& Known() {
  static const Sids sids;
  return sids;
}

bool IsAllowing(BYTE type) {
  return type == ACCESS_ALLOWED_ACE_TYPE || type == ACCESS_ALLOWED_CALLBACK_ACE_TYPE ||
         type == ACCESS_ALLOWED_OBJECT_ACE_TYPE ||
         type == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE ||
         type == ACCESS_ALLOWED_COMPOUND_ACE_TYPE;
}

bool IsDenying(BYTE type) {
  return type == ACCESS_DENIED_ACE_TYPE || type == ACCESS_DENIED_CALLBACK_ACE_TYPE ||
         type == ACCESS_DENIED_OBJECT_ACE_TYPE || type == ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE;
}

// The mask sits right after the header in every kind of entry.
DWORD MaskOf(const ACE_HEADER* header) {
  return reinterpret_cast<const ACCESS_ALLOWED_ACE*>(header)->Mask;
}

// An allowing entry that lets someone other than the administration change
// the item. Only the plain kind names its SID at a fixed place; any other
// allowing kind with a write right goes too.
bool GrantsOthersWrite(const ACE_HEADER* header) {
  if (!IsAllowing(header->AceType) || (MaskOf(header) & kAnyWriteRight) == 0) return false;
  if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return true;
  const auto* allowed = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(header);
  return !Known().IsAdministration(&allowed->SidStart);
}

struct Grant {
  const BYTE* sid;
  DWORD mask;
};

// The game folder's entries in their order.
std::vector<Grant> FolderGrants(bool withTrustedInstaller) {
  const Sids& sids = Known();
  std::vector<Grant> grants = {{sids.system, FILE_ALL_ACCESS},
                               {sids.administrators, FILE_ALL_ACCESS}};
  if (withTrustedInstaller) grants.push_back({sids.trustedInstaller, FILE_ALL_ACCESS});
  grants.push_back({sids.users, kReadAndExecute});
  return grants;
}

bool StartAcl(DWORD extra, std::vector<uint8_t>* acl) {
  DWORD size = sizeof(ACL) + 4 * (sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE) + extra;
  size = (size + 3) & ~3u;
  acl->assign(size, 0);
  return InitializeAcl(reinterpret_cast<ACL*>(acl->data()), size, ACL_REVISION);
}

bool AddGrants(std::vector<uint8_t>* acl, BYTE flags, bool withTrustedInstaller) {
  for (const Grant& grant : FolderGrants(withTrustedInstaller)) {
    if (!AddAccessAllowedAceEx(reinterpret_cast<ACL*>(acl->data()), ACL_REVISION, flags,
                               grant.mask, const_cast<BYTE*>(grant.sid))) {
      return false;
    }
  }
  return true;
}

}  // namespace

const SID* AdministratorsSid() {
  return reinterpret_cast<const SID*>(Known().administrators);
}

bool GameFolderAcl(bool withTrustedInstaller, std::vector<uint8_t>* acl) {
  return Known().ready && StartAcl(0, acl) && AddGrants(acl, kInheritedByAll, withTrustedInstaller);
}

bool BelowItemAcl(const ACL* current, bool folder, bool withTrustedInstaller,
                  std::vector<uint8_t>* acl) {
  if (!Known().ready || !StartAcl(current ? current->AclSize : 0, acl)) return false;
  ACL* out = reinterpret_cast<ACL*>(acl->data());
  // The item's own entries first, denying ones ahead of the rest, as a list
  // of own entries must be ordered.
  for (int pass = 0; pass < 2; ++pass) {
    for (DWORD i = 0; current && i < current->AceCount; ++i) {
      void* entry = nullptr;
      if (!GetAce(const_cast<ACL*>(current), i, &entry)) return false;
      const ACE_HEADER* header = static_cast<const ACE_HEADER*>(entry);
      if (header->AceFlags & INHERITED_ACE) continue;
      if (IsDenying(header->AceType) != (pass == 0)) continue;
      if (GrantsOthersWrite(header)) continue;
      if (!AddAce(out, ACL_REVISION, MAXDWORD, entry, header->AceSize)) return false;
    }
  }
  // What the game folder's list hands down: a folder inherits the entries
  // for itself and passes them on, a file for itself only.
  const BYTE flags = INHERITED_ACE | (folder ? kInheritedByAll : 0);
  return AddGrants(acl, flags, withTrustedInstaller);
}

bool IsGameFolderSecurity(const SID* owner, const ACL* dacl, bool protectedList) {
  const Sids& sids = Known();
  if (!sids.ready || !owner || !dacl || !protectedList) return false;
  if (!sids.Is(owner, sids.administrators)) return false;
  const std::vector<Grant> expected = FolderGrants(true);
  std::vector<bool> seen(expected.size(), false);
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(const_cast<ACL*>(dacl), i, &entry)) return false;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || header->AceFlags != kInheritedByAll) {
      return false;
    }
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    bool matched = false;
    for (size_t k = 0; k < expected.size() && !matched; ++k) {
      if (!seen[k] && allowed->Mask == expected[k].mask &&
          sids.Is(&allowed->SidStart, expected[k].sid)) {
        seen[k] = matched = true;
      }
    }
    if (!matched) return false;
  }
  // Everything but TrustedInstaller's entry (the third) must be there.
  for (size_t k = 0; k < expected.size(); ++k) {
    if (!seen[k] && expected[k].sid != sids.trustedInstaller) return false;
  }
  return true;
}

bool IsGameFolderDescriptor(const void* descriptor) {
  auto* sd = const_cast<void*>(descriptor);
  PSID owner = nullptr;
  PACL dacl = nullptr;
  BOOL present = FALSE, defaulted = FALSE;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!GetSecurityDescriptorOwner(sd, &owner, &defaulted) ||
      !GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) ||
      !GetSecurityDescriptorControl(sd, &control, &revision)) {
    return false;
  }
  return IsGameFolderSecurity(static_cast<const SID*>(owner), present ? dacl : nullptr,
                              (control & SE_DACL_PROTECTED) != 0);
}

bool OwnedByAdministrators(const void* descriptor) {
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  return GetSecurityDescriptorOwner(const_cast<void*>(descriptor), &owner, &defaulted) && owner &&
         EqualSid(owner, const_cast<BYTE*>(Known().administrators));
}
