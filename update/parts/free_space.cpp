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
    bytes += entry->size - ResumableBytes(part, *entry);
  }
  return bytes;
}

bool PlanFitsOnDrive(const std::vector<const ManifestEntry*>& plan, std::u16string* text) {
  uint64_t free = 0;
  if (!plat::FreeSpace(GameFolder, &free)) return true;
  const int64_t needed = PlanBytesToWrite(plan);
  if (needed <= 0 || static_cast<uint64_t>(needed) <= free) return true;
  const std::u16string neededText = FormatSize(needed);
  const std::u16string freeText = FormatSize(static_cast<int64_t>(free));
  LogWrite(u"not enough free space on the game folder's drive: %s (%s) to write, %s (%s) free; "
           u"nothing is downloaded",
           neededText, CountedWide(needed, u"byte", u"bytes"), freeText,
           CountedWide(static_cast<int64_t>(free), u"byte", u"bytes"));
  *text = FormatWide(LocalText(Text::NotEnoughSpace), neededText, freeText);
  return false;
}
