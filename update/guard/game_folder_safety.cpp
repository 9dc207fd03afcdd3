/*
 * Tests the marker first, so that a missing one spares reading the rights back.
 */
#include "update/guard/game_folder_safety.h"

#include "core/process_values.h"
#include "platform/fs.h"
#include "update/guard/folder_rights.h"

bool GameFolderRightsConfirmedHeld() {
  return plat::Exists(GameFolder + kRightsMarkerName) && FolderRightsHeld();
}
