// The game folder belongs to the administrators: the launcher runs elevated
// and keeps the folder equal to the signed list, so no one else may write,
// delete, create or change the rights of anything in it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Marker file whose existence records that the folder was adopted: the change
// succeeded and the check of that run, believing nothing that was there
// before, passed. Believed only while the folder's rights read back are
// exactly the administrators' ones.
inline constexpr char16_t kRightsMarkerName[] = u"vorand-rights.ok";

enum class RightsOutcome {
  Changed,   // everything below is the administrators' and closed to others
  Failed,    // something could not be changed (not administrator?)
  NotKept,   // the drive keeps no rights (FAT32, exFAT, some network shares)
};

// A temporary of the launcher's that the rights change removed, and what it was.
struct RemovedTemporary {
  enum class Kind { OthersFile, SharedName, Special };
  std::u16string relative;  // relative to the game folder, "\" between folders
  Kind kind = Kind::OthersFile;
};

struct RightsChange {
  RightsOutcome outcome = RightsOutcome::Failed;
  // Files with more than one name (hard links): another name may lie outside
  // the folder, so they are left as they are and the change fails.
  int64_t sharedFiles = 0;
  std::u16string firstShared;  // relative to the game folder, "\" between folders
  // Temporaries of the launcher's (IsLauncherTemporary) that someone other
  // than the administrators owned: removed, never followed or taken, so that
  // the launcher makes them afresh. Links are left to the later removal of
  // linked temporaries. Once the game folder itself was taken (the launcher
  // is administrator) every temporary file goes, the launcher's own too:
  // nothing made before the folder was closed may be resumed; those are
  // removed without a line and not listed here.
  std::vector<RemovedTemporary> removedTemporaries;
};

// Makes the game folder and everything below it the administrators' own
// (Windows: the Administrators group; Linux: root) and takes every right to
// write, delete, create or change rights from everyone else. The walk never
// follows a link of any kind; links themselves are left where they are.
// Logs nothing.
RightsChange FixFolderRights();

// True when the folder's owner and rights, read back, are exactly what the
// change sets. Linux: the folder and every item below it, through
// descriptors and never through a link, stopping at the first fault (a
// launcher started with a loose umask, or an item given back to a user, is
// seen). Windows: the folder itself, whose list every item the launcher makes
// below inherits.
bool FolderRightsHeld();

// Called at the start of every update run: unless the marker is there and
// FolderRightsHeld, runs the change and logs its outcome. True when this run
// adopts the folder: the marker was not believed, the change ran and the
// rights are held after it; the run then believes nothing that was there
// before and writes the marker (MarkFolderAdopted) once its check passed, so
// a run cut short adopts again. Never a reason to stop the run.
bool FixFolderRightsOnce();

// Whether the last FixFolderRightsOnce found the rights held or left them so.
bool RightsHeldThisRun();

// Writes the marker: the adoption of this run is complete.
void MarkFolderAdopted();

// GameFolder without its trailing "\" and "/" (empty when nothing is left).
std::u16string RightsTargetFolder();
