#include "update/download.h"

#include <memory>
#include <vector>

#include "base/format.h"
#include "base/game_links.h"
#include "base/log.h"
#include "base/text.h"
#include "core/process_values.h"
#include "core/status_board.h"
#include "net/http_result.h"
#include "net/http_session.h"
#include "net/request_log.h"
#include "net/sha256.h"
#include "platform/fs.h"
#include "update/delta_download.h"
#include "update/game_paths.h"
#include "update/part_content.h"

namespace {

constexpr int kAttempts = 3;
constexpr size_t kResumeBlock = 1 << 20;

}  // namespace

int64_t ResumePart(const std::u16string& part, int64_t listedSize,
                   std::unique_ptr<Sha256Hasher>& hasher) {
  hasher = std::make_unique<Sha256Hasher>();
  plat::File file;
  if (!file.Open(part, plat::OpenMode::ReadShared)) return 0;
  std::vector<char> block(kResumeBlock);
  int64_t offset = 0;
  for (;;) {
    int64_t got = file.Read(block.data(), block.size());
    if (got <= 0) break;
    hasher->Feed(block.data(), static_cast<size_t>(got));
    offset += got;
  }
  file.Close();
  if (offset < listedSize) return offset;
  plat::DeleteFile(part);
  hasher = std::make_unique<Sha256Hasher>();
  return 0;
}

namespace {

// Moves the verified temporary file onto the target.
bool PutInPlace(const std::u16string& part, const std::u16string& target, std::u16string* error) {
  plat::SetNormalAttributes(target);
  if (plat::MoveFileReplaceWriteThrough(part, target)) {
    ForgetPartContent(part);
    return true;
  }
  uint32_t code = plat::LastError();
  *error = u"can't replace " + target + FormatWide(u" (error %lu: is the game still open?)", code);
  return false;
}

}  // namespace

bool DownloadFile(HttpSession& fileServer, const ManifestEntry& entry,
                  std::atomic<int64_t>& sharedBytes, std::u16string* error, DeltaReport* delta) {
  const std::u16string target = GameFilePath(entry.path);
  const std::u16string part = PartPath(target);
  const std::u16string requestPath = u"/files/" + Utf8ToWide(DigestHex(entry));
  const std::u16string listedPath = Utf8ToWide(entry.path);
  if (!CreateParentFolders(target)) {
    LogWrite(u"%s is a link: nothing is written through it",
             RelativeToGameFolder(LinkOnTheWay(target)));
    *error = u"can't write " + target;
    return false;
  }
  RemoveLinkedTemporary(part);
  DropPartOfOtherContent(part, entry);

  // From the old copy and the chunks it lacks, when the list has an index; any
  // failure falls back, once, to the whole download below.
  DeltaReport ownReport;
  if (!delta) delta = &ownReport;
  if (WantsDeltaBuild(entry, target)) {
    std::u16string why;
    switch (BuildFromDelta(fileServer, entry, target, part, sharedBytes, delta, &why)) {
      case DeltaResult::Quit:
        return false;
      case DeltaResult::Built:
        return PutInPlace(part, target, error);
      case DeltaResult::Fallback:
        LogWrite(u"delta %s: %s; downloading the whole file", listedPath, why);
        break;
    }
  }

  int attempts = 0;
  while (attempts < kAttempts) {
    std::unique_ptr<Sha256Hasher> hasher;
    int64_t offset = ResumePart(part, entry.size, hasher);
    if (offset == 0) RecordPartContent(part, entry);

    plat::File file;
    if (!file.Open(part, plat::OpenMode::AppendCreate)) {
      if (!plat::Exists(part)) ForgetPartContent(part);
      *error = u"can't write " + target;
      return false;
    }
    sharedBytes.fetch_add(offset);
    int64_t byteCount = offset;
    // A server without ranges answers the resumed request with the whole
    // content: the part starts again and keeps that body.
    auto restartWhole = [&]() -> Sha256Hasher* {
      file.Close();
      if (!file.Open(part, plat::OpenMode::WriteTruncate)) return nullptr;
      RecordPartContent(part, entry);
      hasher = std::make_unique<Sha256Hasher>();
      return hasher.get();
    };
    int status = fileServer.GetToFile(requestPath, offset, file, *hasher, byteCount, sharedBytes,
                                      entry.size, restartWhole);
    file.Close();

    if (QuitRequested.load()) return false;

    if (status == kHttpStopped && fileServer.LastDiskFull()) {
      // Another attempt cannot fit either; the part stays for a later run.
      uint64_t free = 0;
      plat::FreeSpace(GameFolder, &free);
      LogWrite(u"download %s: the drive is full after %lld of %lld bytes (%s free)", listedPath,
               byteCount, entry.size, FormatSize(static_cast<int64_t>(free)));
      sharedBytes.fetch_sub(byteCount);
      *error = u"can't write " + target;
      return false;
    }

    bool statusOk = status == 206 || status == 200;
    if (statusOk && byteCount == entry.size && DigestMatches(entry, hasher->FinishHex()))
      return PutInPlace(part, target, error);

    if (status == kHttpTransportFailure) LogRequestFailure(fileServer);
    LogWrite(u"download %s: status %d, %lld of %lld bytes, attempt %d", listedPath, status,
             byteCount, entry.size, attempts + 1);
    ++attempts;
    sharedBytes.fetch_sub(byteCount);
    // A broken or stalled transfer (0) keeps what arrived, so the next attempt
    // resumes, on a new connection.
    if (status != kHttpTransportFailure) plat::DeleteFile(part);
  }
  if (!plat::Exists(part)) ForgetPartContent(part);
  *error = u"download failed: " + listedPath;
  return false;
}
