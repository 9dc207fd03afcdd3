// The run that adopts the game folder (FixFolderRightsOnce) believes nothing
// that was there before the folder became the administrators' own: anyone
// who could write it until then could have planted a digest cache vouching
// for a file of their own, a rollback floor that refuses every list, or a
// link, folder or FIFO under one of the launcher's own names. The rights walk
// already removed every temporary file below; what is left of the launcher's
// own state goes here, so that the signed list alone decides what is kept.
#pragma once

#include <string>

// What adoption does with what it finds under one of the launcher's own
// names at the top of the game folder.
enum class FoundOwnName {
  Kept,          // a plain file of the launcher's own that stays (launcher.cfg)
  Dropped,       // state or a temporary: deleted, made afresh by this run
  LinkRemoved,   // a link: removed itself, its target left as it is
  MovedAside,    // anything else that is no plain file of the launcher's own
  NotMovedAside  // should have been moved aside, but could not be (logged)
};

// Drops the digest cache (launcher.cache and every entry already in
// HashCache), the rollback floor (launcher.created) and the rights marker,
// and deletes, removes or moves aside (through the sweep's MoveAside, into
// the aside folder) whatever else has one of the launcher's own names at the
// top of the folder and is not a plain file of its own with one name. The
// running launcher and its log (which the start replaced if it was foreign)
// are left alone. Logs every step.
void ForgetWhatWasThere();

// The same step for the single name at the top of the game folder; for tests.
FoundOwnName ForgetOwnName(const std::u16string& name);
