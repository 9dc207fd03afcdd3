#include "update/guard/folder_rights.h"

#include <cstdio>

#include "base/log.h"
#include "core/process_values.h"
#include "platform/fs.h"

std::u16string RightsTargetFolder() {
  std::u16string folder = GameFolder;
  while (!folder.empty() && (folder.back() == u'\\' || folder.back() == u'/')) folder.pop_back();
  return folder;
}

// Once per installation: the marker records a change that succeeded, so a
// failed one is tried again by the next run. Anyone who could write the folder
// before the first run could have planted a marker, so it counts only while
// the folder's rights are still exactly those the change sets.
void FixFolderRightsOnce() {
  const std::u16string marker = GameFolder + kRightsMarkerName;
  if (plat::Exists(marker)) {
    if (FolderRightsHeld()) return;
    LogWrite(u"game folder rights: %s is there, but ordinary users may still write the folder",
             kRightsMarkerName);
  }
  const RightsChange change = FixFolderRights();
  if (change.outcome == RightsOutcome::NotKept) {
    LogWrite(u"game folder rights: the game folder's drive keeps no access rights "
             u"(FAT32, exFAT or a network share): left as they are");
    return;
  }
  // The lines of the temporaries' own removal (RemoveLeftTemporary, ResumePart).
  for (const RemovedTemporary& removed : change.removedTemporaries) {
    const char16_t* what = removed.kind == RemovedTemporary::Kind::Special
                               ? u"a FIFO, device or socket"
                           : removed.kind == RemovedTemporary::Kind::SharedName
                               ? u"a file with more than one name"
                               : u"another user's file";
    LogWrite(u"removed %s (%s; a temporary file is always made afresh)", removed.relative, what);
  }
  if (change.sharedFiles > 0) {
    LogWrite(u"game folder rights: files with more than one name left as they are "
             u"(another name may be outside the game folder): %lld, the first %s",
             static_cast<long long>(change.sharedFiles), change.firstShared);
  }
  const bool changed = change.outcome == RightsOutcome::Changed;
  LogWrite(u"game folder rights: %s", changed ? u"every-user write access removed"
                                              : u"could not change them (not administrator?)");
  if (!changed) return;
  if (std::FILE* file = plat::OpenStream(marker, "wb")) std::fclose(file);
}
