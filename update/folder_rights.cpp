#include "update/folder_rights.h"

#include "core/process_values.h"

std::u16string RightsTargetFolder() {
  std::u16string folder = GameFolder;
  while (!folder.empty() && (folder.back() == u'\\' || folder.back() == u'/')) folder.pop_back();
  return folder;
}

std::u16string IcaclsCommandLine(const std::u16string& tool, const std::u16string& folder) {
  // Users (S-1-5-32-545) and Authenticated Users (S-1-5-11) by their SIDs, so
  // the command works in every system language.
  return u"\"" + tool + u"\" \"" + folder + u"\" /remove:g *S-1-5-32-545 *S-1-5-11 /T /C /Q";
}
