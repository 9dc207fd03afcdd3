// Folder rights through the system's icacls.exe, started hidden by its full
// path in the system folder (never looked up through the search path).
#include "update/folder_rights.h"

#include "platform/process.h"

bool FixFolderRights() {
  const std::u16string folder = RightsTargetFolder();
  if (folder.empty()) return false;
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
