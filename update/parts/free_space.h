// Whether a download plan fits on the game folder's drive before anything of
// it is fetched.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "update/list/manifest.h"

// The bytes the plan will write: every file whole into its temporary file
// (a delta build writes the whole file too), less what parts that will be
// resumed hold already. Old copies are replaced only once a file is whole, so
// their space is not counted as free.
int64_t PlanBytesToWrite(const std::vector<const ManifestEntry*>& plan);

// The plan's bytes to write and the free space of the game folder's drive.
struct DriveRoom {
  int64_t needed = 0;
  int64_t free = -1;  // -1: the system cannot tell
  bool Fits() const { return free < 0 || needed <= 0 || needed <= free; }
  int64_t Missing() const { return Fits() ? 0 : needed - free; }
};
DriveRoom RoomForPlan(const std::vector<const ManifestEntry*>& plan);
// The same plan's needs with the drive's free space looked at again.
DriveRoom LookAgain(DriveRoom room);

// Logs that the plan does not fit, with both figures.
void LogShortOfRoom(const DriveRoom& room);

// True when the plan's bytes fit in the free space of the game folder's drive
// (or the system cannot tell the free space). Otherwise logs both figures and
// gives the player's text (the needed and free sizes) in *text.
bool PlanFitsOnDrive(const std::vector<const ManifestEntry*>& plan, std::u16string* text);

// The player's text while the run waits for room: how much more to free, and
// the free space now.
std::u16string FreeMoreSpaceText(const DriveRoom& room);
