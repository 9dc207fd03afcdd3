#include "update/run/self_update.h"

#include <atomic>

#include "base/format.h"
#include "base/game_links.h"
#include "base/held_file_retry.h"
#include "base/log.h"
#include "base/messages.h"
#include "base/text.h"
#include "core/process_values.h"
#include "core/status_board.h"
#include "net/sha256.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "update/delta/delta_download.h"
#include "update/fetch/download.h"
#include "update/list/game_paths.h"

namespace {

// The running launcher's path inside the game folder, as it is on disk.
std::u16string LauncherRelativePath() {
  if (LauncherPath.compare(0, GameFolder.size(), GameFolder) != 0) return LauncherPath;
  return LauncherPath.substr(GameFolder.size());
}

// One move of the swap, which holds EndGuard: a held file is waited for up to
// kSwapMoveBudgetMs, also after the player closed the window, so that the
// swap is never left between its moves and the end never waits longer than
// kSwapBoundMs.
bool SwapMove(const std::u16string& from, const std::u16string& to) {
  HeldRetryLimits limits;
  limits.budgetMs = kSwapMoveBudgetMs;
  limits.endsOnQuit = false;
  return RetryWhileHeld(from, [&] { return plat::RenameFile(from, to); }, limits);
}

// Whether path is a regular file of the launcher's own with one name.
bool IsOwnFileAt(const std::u16string& path) {
  plat::File file;
  plat::OpenFileFacts facts;
  return file.Open(path, plat::OpenMode::ReadShared) && file.Facts(&facts) &&
         IsOwnPlainFile(facts);
}

}  // namespace

bool SelfUpdate(const Manifest& manifest, HttpSession& fileServer) {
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
  // A ".new" left by a failed swap, or planted, is not the one to swap in: the
  // verified download takes its place as a file of the launcher's own.
  RemoveLeftTemporary(LauncherPath + u".new");
  // DownloadFile puts the file in place only once its size and listed digest
  // are verified, so an unverified launcher is never swapped in. The running
  // launcher is the old copy a delta build takes its chunks from.
  DeltaReport delta;
  if (!DownloadFile(fileServer, fresh, received, &error, &delta, LauncherPath)) {
    LogWrite(u"launcher download failed: %s", error);
    return false;
  }
  if (delta.built) {
    LogWrite(u"delta %s: %s reused, %s fetched", Utf8ToWide(newPath), FormatSize(delta.reused),
             FormatSize(delta.fetched));
  }

  const std::u16string newFile = LauncherPath + u".new";
  const std::u16string oldFile = LauncherPath + u".old";
  CopyLauncherRunPermission(LauncherPath, newFile);
  // Its bytes reach the disk before the name does: a power loss after the
  // swap must not leave a program of zeros.
  if (!RetryWhileHeld(newFile, [&] { return plat::FlushFile(newFile); })) {
    const Error flush =
        SystemError(ErrorCode::CantFlush, "FlushFile", RelativeToGameFolder(newFile));
    LogWrite(u"%s", ErrorText(flush));
    return false;
  }
  // The delete of a left ".old" waits a while for a program that holds it (a
  // scanner, the previous launcher still ending), as any held file; the moves
  // of the swap wait too, but through a close (see kSwapMoveBudgetMs).
  if (plat::Exists(oldFile)) RetryWhileHeld(oldFile, [&] { return plat::DeleteFile(oldFile); });
  std::lock_guard<std::timed_mutex> uncut(EndGuard);  // never end between the two moves
  if (SwapMove(LauncherPath, oldFile)) {
    if (SwapMove(newFile, LauncherPath)) {
      LogWrite(u"launcher updated, restarting");
      std::lock_guard<std::mutex> hold(Board.lock);
      Board.RestartRequested = true;
      return true;
    }
  }
  const Error swap = SystemError(ErrorCode::CantSwapLauncher, "RenameFile", LauncherPath);
  LogWrite(u"%s", ErrorText(swap));
  if (!plat::Exists(LauncherPath) && plat::Exists(oldFile)) SwapMove(oldFile, LauncherPath);
  return false;
}

bool PutLauncherBack() {
  if (LauncherPath.empty() || plat::Exists(LauncherPath)) return false;
  // The verified ".new" first: the swap was cut after its first move.
  for (const char16_t* ending : {u".new", u".old"}) {
    const std::u16string left = LauncherPath + ending;
    if (!IsOwnFileAt(left)) continue;
    if (RetryWhileHeld(left, [&] { return plat::RenameFile(left, LauncherPath); })) {
      LogWrite(u"the launcher program was missing: %s is put back in its place",
               RelativeToGameFolder(left));
      return true;
    }
  }
  return false;
}
