// A downloaded program file can be run as it is on Windows.
#include "update/run/self_update.h"

bool CopyLauncherRunPermission(const std::u16string& running, const std::u16string& downloaded) {
  return true;
}
