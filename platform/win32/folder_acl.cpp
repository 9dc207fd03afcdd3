/*
 * Judges and rebuilds a folder's access list with regard to two well-known groups, whose SIDs are
 * made once and shared by both jobs. The check reads a list entry by entry and answers "open"
 * whenever it cannot be sure. The builder copies the other entries into a caller's buffer and adds
 * read and execute entries for the two groups, which the check then does not count as writing.
 */
#include "platform/win32/folder_acl.h"

#include <aclapi.h>

namespace {

// Single rights rather than FILE_GENERIC_WRITE, which also contains READ_CONTROL and SYNCHRONIZE.
// Those are part of kReadAndExecute too, so a read-only entry would otherwise count as writing.
constexpr DWORD kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                               FILE_DELETE_CHILD | FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC |
                               WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
constexpr DWORD kReadAndExecute = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;

struct OrdinaryGroups {
  BYTE users[SECURITY_MAX_SID_SIZE];
  BYTE authenticated[SECURITY_MAX_SID_SIZE];
  bool ready = false;

  OrdinaryGroups() {
    DWORD size = sizeof users;
    bool one = CreateWellKnownSid(WinBuiltinUsersSid, nullptr, users, &size);
    // CreateWellKnownSid replaced size with the length of the first SID, so it is set again.
    size = sizeof authenticated;
    bool two = CreateWellKnownSid(WinAuthenticatedUserSid, nullptr, authenticated, &size);
    ready = one && two;
  }

  bool Holds(PSID sid) const {
    return EqualSid(sid, const_cast<BYTE*>(users)) ||
           EqualSid(sid, const_cast<BYTE*>(authenticated));
  }
};

const OrdinaryGroups& Groups() {
  // Built on the first call and never changed afterwards; the language makes that first
  // construction happen once even with several threads.
  static const OrdinaryGroups groups;
  return groups;
}

// The SID of an allowing or denying entry of the plain kinds; null otherwise.
PSID EntrySid(const ACE_HEADER* header) {
  switch (header->AceType) {
    case ACCESS_ALLOWED_ACE_TYPE:
      return const_cast<DWORD*>(&reinterpret_cast<const ACCESS_ALLOWED_ACE*>(header)->SidStart);
    case ACCESS_DENIED_ACE_TYPE:
      return const_cast<DWORD*>(&reinterpret_cast<const ACCESS_DENIED_ACE*>(header)->SidStart);
    default:
      return nullptr;
  }
}

}  // namespace

bool AclLetsOrdinaryUsersWrite(const ACL* dacl) {
  if (!dacl) return true;
  const OrdinaryGroups& groups = Groups();
  // Without the SIDs no entry can be matched, so the list counts as open.
  if (!groups.ready) return true;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(const_cast<ACL*>(dacl), i, &entry)) return true;
    const ACE_HEADER* header = static_cast<const ACE_HEADER*>(entry);
    // Callback and object entries name their SID elsewhere; allowing ones of
    // them are rare on files and counted as open, to be safe.
    if (header->AceType == ACCESS_ALLOWED_CALLBACK_ACE_TYPE ||
        header->AceType == ACCESS_ALLOWED_OBJECT_ACE_TYPE ||
        header->AceType == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE) {
      return true;
    }
    // Denying entries are not weighed against allowing ones: a list that both denies and allows a
    // group writing is still reported as open.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    const ACCESS_ALLOWED_ACE* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    // One write bit is enough, whatever else the mask holds.
    if ((allowed->Mask & kWriteRights) && groups.Holds(EntrySid(header))) return true;
  }
  return false;
}

bool ProtectedGameFolderAcl(const ACL* current, std::vector<uint8_t>* acl) {
  const OrdinaryGroups& groups = Groups();
  if (!groups.ready) return false;
  // Room for the header, two entries with SIDs of the greatest length, and the whole current list.
  // This is an upper bound, as dropped entries leave their space unused.
  DWORD size = sizeof(ACL) + 2 * (sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE);
  if (current) size += current->AclSize;
  // Rounded up to a multiple of 4, as an ACL's size must be DWORD aligned: 165 becomes 168.
  size = (size + 3) & ~3u;
  acl->assign(size, 0);
  ACL* out = reinterpret_cast<ACL*>(acl->data());
  if (!InitializeAcl(out, size, ACL_REVISION)) return false;
  // INHERITED_ACE is left out, so masking clears it: flags 0x13 become 0x03.
  const BYTE kInheritFlags = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE | INHERIT_ONLY_ACE |
                             NO_PROPAGATE_INHERIT_ACE;
  // Denying entries first, as a list of the folder's own entries must be.
  for (int pass = 0; pass < 2; ++pass) {
    for (DWORD i = 0; current && i < current->AceCount; ++i) {
      void* entry = nullptr;
      if (!GetAce(const_cast<ACL*>(current), i, &entry)) return false;
      ACE_HEADER* header = static_cast<ACE_HEADER*>(entry);
      // Pass 0 takes the denying entries and pass 1 the others, each in their old order. An
      // allowing entry gives false != true in pass 0 and is skipped, then false != false in pass 1
      // and is kept.
      if ((header->AceType == ACCESS_DENIED_ACE_TYPE) != (pass == 0)) continue;
      PSID sid = EntrySid(header);
      // Denying entries for the groups go as well; one left in could override the read access
      // added below.
      if (sid && groups.Holds(sid)) continue;
      // Kept as the folder's own: the protected list inherits nothing.
      std::vector<uint8_t> copy(static_cast<uint8_t*>(entry),
                                static_cast<uint8_t*>(entry) + header->AceSize);
      ACE_HEADER* own = reinterpret_cast<ACE_HEADER*>(copy.data());
      own->AceFlags &= kInheritFlags;
      // MAXDWORD appends at the end, which preserves the order of the passes.
      if (!AddAce(out, ACL_REVISION, MAXDWORD, copy.data(), own->AceSize)) return false;
    }
  }
  const DWORD inherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
  return AddAccessAllowedAceEx(out, ACL_REVISION, inherit, kReadAndExecute,
                               const_cast<BYTE*>(groups.users)) &&
         AddAccessAllowedAceEx(out, ACL_REVISION, inherit, kReadAndExecute,
                               const_cast<BYTE*>(groups.authenticated));
}

bool ReadFolderAcl(const std::u16string& folder, bool* open) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD result = GetNamedSecurityInfoW(reinterpret_cast<LPCWSTR>(folder.c_str()), SE_FILE_OBJECT,
                                       DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                       nullptr, &descriptor);
  if (result != ERROR_SUCCESS) return false;
  *open = AclLetsOrdinaryUsersWrite(dacl);
  // dacl points into this descriptor, so it is freed only after the list has been examined.
  LocalFree(descriptor);
  return true;
}
