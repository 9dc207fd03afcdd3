#include "update/self_update.h"

#include <atomic>

#include "base/log.h"
#include "base/messages.h"
#include "base/text.h"
#include "core/process_values.h"
#include "core/status_board.h"
#include "net/sha256.h"
#include "platform/fs.h"
#include "update/download.h"

namespace {

// The running launcher's path inside the game folder, as it is on disk.
std::u16string LauncherRelativePath() {
  if (LauncherPath.compare(0, GameFolder.size(), GameFolder) != 0) return LauncherPath;
  return LauncherPath.substr(GameFolder.size());
}

}  // namespace

bool SelfUpdate(const Manifest& manifest, HttpSession& files) {
  const ManifestEntry* listed = manifest.index.Find(LauncherKey());
  if (!listed) return false;
  // Always hashed afresh: the cache never vouches for the running launcher.
  std::string own = HashFile(LauncherPath);
  if (own.empty() || DigestMatches(*listed, own)) return false;

  SetStatus(LocalText(Text::UpdatingLauncher), -1);
  ManifestEntry fresh = *listed;
  const std::string newPath = WideToUtf8(LauncherRelativePath()) + ".new";
  fresh.path = newPath;
  std::atomic<int64_t> received{0};
  std::u16string error;
  // DownloadFile puts the file in place only once its size and listed digest
  // are verified, so an unverified launcher is never swapped in.
  if (!DownloadFile(files, fresh, received, error)) {
    LogWrite(u"launcher download failed: %s", error);
    return false;
  }

  const std::u16string newFile = LauncherPath + u".new";
  const std::u16string oldFile = LauncherPath + u".old";
  CopyLauncherRunPermission(LauncherPath, newFile);
  plat::DeleteFile(oldFile);
  std::lock_guard<std::timed_mutex> uncut(EndGuard);  // never end between the two moves
  if (plat::RenameFile(LauncherPath, oldFile)) {
    if (plat::RenameFile(newFile, LauncherPath)) {
      LogWrite(u"launcher updated, restarting");
      std::lock_guard<std::mutex> hold(Board.lock);
      Board.RestartRequested = true;
      return true;
    }
  }
  uint32_t code = plat::LastError();
  LogWrite(u"could not swap in the new launcher (error %lu)", code);
  plat::RenameFile(oldFile, LauncherPath);
  return false;
}
