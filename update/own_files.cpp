/*
 * Tells by name alone whether a file belongs to the launcher; the name must arrive lowered, since
 * the tests compare it exactly.
 */
#include "update/own_files.h"

#include "update/download.h"
#include "update/manifest.h"

const std::vector<std::u16string>& LauncherDataFileNames() {
  static const std::vector<std::u16string> names = {
      u"launcher.cfg",       u"launcher.log",         u"launcher.cache",   u"launcher.cache.tmp",
      u"launcher.created",   u"launcher.created.tmp", u"vorand-rights.ok",
  };
  return names;
}

bool IsLauncherOwnFile(const std::u16string& loweredName) {
  if (loweredName.find(kPartSuffix) != std::u16string::npos) return true;
  const std::u16string program = LauncherKey();
  // With an empty key, a file named just ".new" or ".old" would pass as the launcher's own.
  if (!program.empty() &&
      (loweredName == program || loweredName == program + u".new" || loweredName == program + u".old"))
    return true;
  for (const std::u16string& name : LauncherDataFileNames()) {
    if (loweredName == name) return true;
  }
  return false;
}
