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
#include "update/compressed_download.h"
#include "update/delta_download.h"
#include "update/game_paths.h"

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
  if (plat::MoveFileReplaceWriteThrough(part, target)) return true;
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

  // The compressed object first, when the list names one; a failure falls back,
  // once, to the raw file below.
  if (WantsCompressedDownload(entry, part)) {
    std::u16string why;
    switch (FetchCompressed(fileServer, entry, part, sharedBytes, &why)) {
      case CompressedResult::Quit:
        return false;
      case CompressedResult::Built:
        return PutInPlace(part, target, error);
      case CompressedResult::Fallback:
        LogWrite(u"compressed %s: %s; downloading the raw file", listedPath, why);
        break;
    }
  }

  int attempts = 0;
  while (attempts < kAttempts) {
    std::unique_ptr<Sha256Hasher> hasher;
    int64_t offset = ResumePart(part, entry.size, hasher);

    plat::File file;
    if (!file.Open(part, plat::OpenMode::AppendCreate)) {
      *error = u"can't write " + target;
      return false;
    }
    sharedBytes.fetch_add(offset);
    int64_t byteCount = offset;
    int status =
        fileServer.GetToFile(requestPath, offset, file, *hasher, byteCount, sharedBytes, entry.size);
    file.Close();

    if (QuitRequested.load()) return false;

    if (status == 200 && offset > 0) {
      // The server ignored the range: the whole content follows the old bytes.
      sharedBytes.fetch_sub(byteCount);
      plat::DeleteFile(part);
      ++attempts;
      continue;
    }

    bool statusOk = status == 206 || status == 200;
    if (statusOk && byteCount == entry.size && DigestMatches(entry, hasher->FinishHex()))
      return PutInPlace(part, target, error);

    if (status == kHttpTransportFailure) LogRequestFailure(fileServer);
    LogWrite(u"download %s: status %d, %lld of %lld bytes, attempt %d", listedPath, status,
             byteCount, entry.size, attempts + 1);
    ++attempts;
    sharedBytes.fetch_sub(byteCount);
    // A broken transfer (0) keeps what arrived, so the next attempt resumes.
    if (status != kHttpTransportFailure) plat::DeleteFile(part);
  }
  *error = u"download failed: " + listedPath;
  return false;
}
