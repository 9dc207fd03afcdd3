#include "update/parts/flush_downloads.h"

#include "base/held_file_retry.h"
#include "base/log.h"
#include "base/text.h"
#include "core/process_values.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "update/list/game_paths.h"

void FlushDownloadedFiles(const std::vector<const ManifestEntry*>& plan) {
  if (plan.empty() || plat::FlushVolume(GameFolder)) return;
  for (const ManifestEntry* entry : plan) {
    const std::u16string path = GameFilePath(entry->path);
    plat::FileAttributes attributes;
    if (!plat::QueryAttributes(path, &attributes) || attributes.link || attributes.directory)
      continue;
    // A file whose verified part is still beside it was not replaced (its
    // move failed): the old file is not this run's to flush.
    if (plat::Exists(PartPath(path))) continue;
    if (!RetryWhileHeld(path, [&] { return plat::FlushFile(path); })) {
      const Error error = SystemError(ErrorCode::CantFlush, "FlushFile", Utf8ToWide(entry->path));
      LogWrite(u"%s", ErrorText(error));
    }
  }
}
