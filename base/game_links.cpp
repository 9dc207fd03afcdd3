/*
 * Tells links and files with several names from plain files, and clears the path of a temporary
 * file before it is written. RemoveLeftTemporary decides by the attributes it queries and passes
 * links on to RemoveLinkedTemporary.
 */
#include "base/game_links.h"

#include "base/log.h"
#include "core/process_values.h"
#include "platform/fs.h"

std::u16string RelativeToGameFolder(const std::u16string& fullPath) {
  // A path outside the game folder is returned whole.
  if (fullPath.compare(0, GameFolder.size(), GameFolder) != 0) return fullPath;
  return fullPath.substr(GameFolder.size());
}

bool IsLink(const std::u16string& path) {
  plat::FileAttributes attributes;
  // A path whose attributes cannot be read counts as no link.
  return plat::QueryAttributes(path, &attributes) && attributes.link;
}

bool RemoveLinkedTemporary(const std::u16string& path) {
  plat::FileAttributes attributes;
  if (!plat::QueryAttributes(path, &attributes) || !attributes.link) return false;
  if (!plat::DeleteFile(path)) return false;
  LogWrite(u"removed the link %s (a temporary file is never written through one)",
           RelativeToGameFolder(path));
  return true;
}

bool RemoveLeftTemporary(const std::u16string& path) {
  plat::FileAttributes attributes;
  if (!plat::QueryAttributes(path, &attributes)) return true;
  if (attributes.link) return RemoveLinkedTemporary(path);
  // A real directory is left in place and reported as a failure.
  if (attributes.directory) return false;
  if (!plat::DeleteFile(path)) return false;
  // These attributes were read before the delete, so they still describe the removed file.
  if (attributes.special || attributes.links > 1) {
    LogWrite(u"removed %s (a %s; a temporary file is always made afresh)",
             RelativeToGameFolder(path), attributes.special ? u"FIFO, device or socket"
                                                            : u"file with more than one name");
  }
  return true;
}

bool IsOwnPlainFile(const plat::OpenFileFacts& facts) {
  return facts.plainFile && facts.links == 1 && facts.administratorsOwn;
}
