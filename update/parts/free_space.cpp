/*
 * Compares what a download plan still has to write with the free space of the game folder's drive.
 * RoomForPlan adds up the plan once, and LookAgain refreshes only the free figure, so a waiting
 * caller can repeat it without examining the parts again.
 */
#include "update/parts/free_space.h"

#include "base/counted.h"
#include "base/format.h"
#include "base/log.h"
#include "base/messages.h"
#include "base/text.h"
#include "core/process_values.h"
#include "platform/fs.h"
#include "update/list/game_paths.h"
#include "update/parts/part_content.h"

int64_t PlanBytesToWrite(const std::vector<const ManifestEntry*>& plan) {
  int64_t bytes = 0;
  for (const ManifestEntry* entry : plan) {
    const std::u16string part = PartPath(GameFilePath(entry->path));
    // A file of 1000 bytes with a resumable part of 400 adds 600. A part already at full size
    // counts as 0 resumable, so its file adds all 1000.
    bytes += entry->size - ResumableBytes(part, *entry);
  }
  return bytes;
}

DriveRoom LookAgain(DriveRoom room) {
  uint64_t free = 0;
  // A failed query becomes -1, which Fits() accepts, so an unknown amount does not hold up the
  // download.
  room.free = plat::FreeSpace(GameFolder, &free) ? static_cast<int64_t>(free) : -1;
  return room;
}

DriveRoom RoomForPlan(const std::vector<const ManifestEntry*>& plan) {
  DriveRoom room;
  room.needed = PlanBytesToWrite(plan);
  return LookAgain(room);
}

void LogShortOfRoom(const DriveRoom& room) {
  LogWrite(u"not enough free space on the game folder's drive: %s (%s) to write, %s (%s) free; "
           u"nothing is downloaded",
           FormatSize(room.needed), CountedWide(room.needed, u"byte", u"bytes"),
           FormatSize(room.free), CountedWide(room.free, u"byte", u"bytes"));
}

bool PlanFitsOnDrive(const std::vector<const ManifestEntry*>& plan, std::u16string* text) {
  const DriveRoom room = RoomForPlan(plan);
  if (room.Fits()) return true;
  LogShortOfRoom(room);
  *text = FormatWide(LocalText(Text::NotEnoughSpace), FormatSize(room.needed),
                     FormatSize(room.free));
  return false;
}

std::u16string FreeMoreSpaceText(const DriveRoom& room) {
  // With 900 needed and 700 free this asks for 200 more; it would say 0 if the plan fitted.
  return FormatWide(LocalText(Text::FreeMoreSpace), FormatSize(room.Missing()),
                    FormatSize(room.free));
}
