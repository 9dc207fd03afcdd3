#include "update/guard/folder_rights.h"

#include <atomic>
#include <cstdio>

#include "base/log.h"
#include "core/process_values.h"
#include "platform/fs.h"

std::u16string RightsTargetFolder() {
  std::u16string folder = GameFolder;
  while (!folder.empty() && (folder.back() == u'\\' || folder.back() == u'/')) folder.pop_back();
  return folder;
}

namespace {

std::atomic<bool> heldThisRun{false};

}  // namespace

bool RightsHeldThisRun() { return heldThisRun.load(); }

void MarkFolderAdopted() {
  if (std::FILE* file = plat::OpenStream(GameFolder + kRightsMarkerName, "wb")) std::fclose(file);
}

// Once per installation: the marker records an adoption that completed, so a
// failed change or a run cut short is tried again by the next run. Anyone who
// could write the folder before the first run could have planted a marker, so
// it counts only while the folder's rights are still exactly those the change
// sets.
bool FixFolderRightsOnce() {
  heldThisRun.store(false);
  const std::u16string marker = GameFolder + kRightsMarkerName;
  if (plat::Exists(marker)) {
    if (FolderRightsHeld()) {
      heldThisRun.store(true);
      return false;
    }
    LogWrite(u"game folder rights: %s is there, but ordinary users may still write the folder",
             kRightsMarkerName);
  }
  const RightsChange change = FixFolderRights();
  if (change.outcome == RightsOutcome::NotKept) {
    LogWrite(u"game folder rights: the game folder's drive keeps no access rights "
             u"(FAT32, exFAT or a network share): left as they are");
    return false;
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
  if (!changed) return false;
  heldThisRun.store(FolderRightsHeld());
  return heldThisRun.load();
}
