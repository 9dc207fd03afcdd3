/*
 * Opens, fills and closes a temporary file, then moves it over target.
 */
#include "base/replace_file.h"

#include "base/game_links.h"

bool ReplaceThroughTemporary(const std::u16string& target,
                             const std::function<bool(plat::File&)>& write) {
  const std::u16string temporary = target + u".tmp";
  RemoveLeftTemporary(temporary);
  bool written = false;
  {
    plat::File file;
    if (!file.Open(temporary, plat::OpenMode::CreateNew)) return false;
    written = write(file);
    file.Close();
  }
  // The && skips the move after a failed write, so an incomplete file never replaces target.
  if (written && plat::MoveFileReplaceWriteThrough(temporary, target)) return true;
  plat::DeleteFile(temporary);
  return false;
}
