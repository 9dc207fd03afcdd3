/*
 * Gets freshly downloaded files onto the disk, with one flush of the whole volume or, where that
 * fails, file by file; a file that cannot be flushed is only logged.
 */
#include "update/flush_downloads.h"

#include "base/log.h"
#include "base/text.h"
#include "core/process_values.h"
#include "platform/fs.h"

void FlushDownloadedFiles(const std::vector<const ManifestEntry*>& plan) {
  if (plan.empty() || plat::FlushVolume(GameFolder)) return;
  for (const ManifestEntry* entry : plan) {
    const std::u16string path = GameFilePath(entry->path);
    plat::FileAttributes attributes;
    // Missing files, links and folders are passed over.
    if (!plat::QueryAttributes(path, &attributes) || attributes.link || attributes.directory)
      continue;
    if (!plat::FlushFile(path)) {
      uint32_t code = plat::LastError();
      LogWrite(u"could not flush %s to the disk (error %lu)", Utf8ToWide(entry->path), code);
    }
  }
}
