// Folder rights: the system's icacls.exe, started hidden by its full path in
// the system folder (never looked up through the search path), takes the
// grants of Users and Authenticated Users away from every file and folder
// below; it removes granted entries only, so write access that the folder
// inherits from above (a folder made under C:\ by a user, say) would stay.
// The folder's own list is therefore set to inherit nothing, keeping every
// other entry and giving both groups read and execute, which every file and
// folder below inherits. Success is what the folder's list says afterwards.
#include "update/folder_rights.h"

#include <aclapi.h>

#include <vector>

#include "platform/process.h"
#include "platform/win32/folder_acl.h"

namespace {

const wchar_t* Wide(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

bool RunIcacls(const std::u16string& folder) {
  const std::u16string system = plat::SystemDirectory();
  if (system.empty()) return false;
  plat::ProcessStart start;
  start.application = system + u"\\icacls.exe";
  start.commandLine = IcaclsCommandLine(start.application, folder);
  start.hidden = true;
  plat::Process tool;
  if (!tool.Start(start)) return false;
  // A tool still busy after 2 minutes reports the still-active code and so
  // fails; it is left to finish on its own.
  tool.Wait(120000);
  uint32_t code = tool.ExitCode();
  tool.Close();
  return code == 0;
}

// Sets the protected list; the system hands the inheritable entries on to
// everything below that inherits.
bool ProtectFolder(const std::u16string& folder) {
  PACL current = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(Wide(folder), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &current, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  std::vector<uint8_t> acl;
  bool built = ProtectedGameFolderAcl(current, &acl);
  LocalFree(descriptor);
  if (!built) return false;
  return SetNamedSecurityInfoW(const_cast<wchar_t*>(Wide(folder)), SE_FILE_OBJECT,
                               DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                               nullptr, nullptr, reinterpret_cast<ACL*>(acl.data()),
                               nullptr) == ERROR_SUCCESS;
}

}  // namespace

bool OrdinaryUsersMayWriteFolder() {
  const std::u16string folder = RightsTargetFolder();
  bool open = true;
  return folder.empty() || !ReadFolderAcl(folder, &open) || open;
}

bool FixFolderRights() {
  const std::u16string folder = RightsTargetFolder();
  if (folder.empty()) return false;
  if (!RunIcacls(folder) || !ProtectFolder(folder)) return false;
  bool open = true;
  return ReadFolderAcl(folder, &open) && !open;
}
