#include "platform/win32/private_security.h"

namespace plat::win32 {

namespace {

bool AddFullControl(ACL* acl, WELL_KNOWN_SID_TYPE type) {
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof sid;
  return CreateWellKnownSid(type, nullptr, sid, &size) &&
         AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid);
}

// The token's user when the token is not elevated; empty otherwise (an
// elevated launcher's files are the Administrators', and an unelevated
// program of the same account must not open them).
std::vector<uint8_t> UnelevatedAccount() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  std::vector<uint8_t> user;
  const bool elevated =
      GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
      elevation.TokenIsElevated;
  if (!elevated) {
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    user.assign(size, 0);
    if (size == 0 || !GetTokenInformation(token, TokenUser, user.data(), size, &size)) user.clear();
  }
  CloseHandle(token);
  return user;
}

struct PrivateSecurity {
  std::vector<uint8_t> account;  // TOKEN_USER, or empty
  std::vector<uint8_t> acl;
  SECURITY_DESCRIPTOR descriptor{};
  SECURITY_ATTRIBUTES attributes{};
  bool ready = false;

  PrivateSecurity() : account(UnelevatedAccount()) {
    const SID* own =
        account.empty() ? nullptr
                        : static_cast<const SID*>(
                              reinterpret_cast<const TOKEN_USER*>(account.data())->User.Sid);
    ready = PrivateFileAcl(own, &acl) &&
            InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
            SetSecurityDescriptorDacl(&descriptor, TRUE, reinterpret_cast<ACL*>(acl.data()),
                                      FALSE) &&
            SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = &descriptor;
    attributes.bInheritHandle = FALSE;
  }
};

}  // namespace

bool PrivateFileAcl(const SID* ownAccount, std::vector<uint8_t>* acl) {
  const DWORD size = sizeof(ACL) + 3 * (sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE);
  acl->assign(size, 0);
  ACL* list = reinterpret_cast<ACL*>(acl->data());
  return InitializeAcl(list, size, ACL_REVISION) && AddFullControl(list, WinLocalSystemSid) &&
         AddFullControl(list, WinBuiltinAdministratorsSid) &&
         (!ownAccount || AddAccessAllowedAce(list, ACL_REVISION, FILE_ALL_ACCESS,
                                             const_cast<SID*>(ownAccount)));
}

SECURITY_ATTRIBUTES* PrivateFileSecurity() {
  static PrivateSecurity* const security = new PrivateSecurity();  // lives as long as the process
  return security->ready ? &security->attributes : nullptr;
}

}  // namespace plat::win32
