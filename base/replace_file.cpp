#include "base/replace_file.h"

#include "base/game_links.h"

bool WriteFlushedTemporary(const std::u16string& temporary,
                           const std::function<bool(plat::File&)>& write, FileReaders readers) {
  RemoveLeftTemporary(temporary);
  bool written = false;
  {
    plat::File file;
    const plat::OpenMode mode = readers == FileReaders::Administrators
                                    ? plat::OpenMode::CreatePrivate
                                    : plat::OpenMode::CreateNew;
    if (!file.Open(temporary, mode)) return false;
    // The move that follows is no flush (MOVEFILE_WRITE_THROUGH flushes only
    // a move that copies): without this, a power loss soon after could leave
    // the name pointing at bytes never written.
    written = write(file) && file.Flush();
    file.Close();
  }
  if (written) return true;
  plat::DeleteFile(temporary);
  return false;
}

bool ReplaceThroughTemporary(const std::u16string& target,
                             const std::function<bool(plat::File&)>& write, FileReaders readers) {
  const std::u16string temporary = target + u".tmp";
  if (!WriteFlushedTemporary(temporary, write, readers)) return false;
  if (plat::MoveFileReplaceWriteThrough(temporary, target)) return true;
  plat::DeleteFile(temporary);
  return false;
}
