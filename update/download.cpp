#include "update/download.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "base/counted.h"
#include "base/format.h"
#include "base/game_links.h"
#include "base/held_file_retry.h"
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
#include "update/part_content.h"

namespace {

constexpr int kAttempts = 3;
constexpr size_t kResumeBlock = 1 << 20;

}  // namespace

int64_t ResumePart(const std::u16string& part, int64_t listedSize,
                   std::unique_ptr<Sha256Hasher>& hasher) {
  hasher = std::make_unique<Sha256Hasher>();
  plat::FileAttributes attributes;
  if (!plat::QueryAttributes(part, &attributes)) return 0;
  // Only a part of the launcher's own is resumed, and only one shorter than
  // the whole file: both are known from the open file before a byte is read.
  plat::File file;
  plat::OpenFileFacts facts;
  const bool opened = !attributes.link && !attributes.special && !attributes.directory &&
                      file.Open(part, plat::OpenMode::ReadShared) && file.Facts(&facts);
  if (opened && facts.plainFile && facts.links == 1 && !facts.administratorsOwn) {
    LogWrite(u"removed %s (another user's file; a temporary file is always made afresh)",
             RelativeToGameFolder(part));
  }
  int64_t offset = 0;
  if (opened && IsOwnPlainFile(facts) && facts.size < static_cast<uint64_t>(listedSize)) {
    std::vector<char> block(kResumeBlock);
    const int64_t size = static_cast<int64_t>(facts.size);
    while (offset < size) {
      int64_t got = file.Read(block.data(), static_cast<size_t>(
                                                std::min<int64_t>(size - offset, kResumeBlock)));
      if (got <= 0) break;
      hasher->Feed(block.data(), static_cast<size_t>(got));
      offset += got;
    }
    if (offset == size) return offset;
  }
  file.Close();
  RemoveLeftTemporary(part);
  hasher = std::make_unique<Sha256Hasher>();
  return 0;
}

bool OpenPartForWriting(const std::u16string& part, int64_t offset, plat::File& file) {
  if (offset == 0) {
    RemoveLeftTemporary(part);
    return file.Open(part, plat::OpenMode::CreateNew);
  }
  plat::OpenFileFacts facts;
  if (file.Open(part, plat::OpenMode::AppendCreate) && file.Facts(&facts) &&
      IsOwnPlainFile(facts) && facts.size == static_cast<uint64_t>(offset)) {
    return true;
  }
  file.Close();
  return false;
}

bool PutPartInPlace(const std::u16string& part, const std::u16string& target,
                    std::u16string* error) {
  plat::SetNormalAttributes(target);
  if (RetryWhileHeld(target, [&] { return plat::MoveFileReplaceWriteThrough(part, target); })) {
    ForgetPartContent(part);
    return true;
  }
  uint32_t code = plat::LastError();
  *error = u"can't replace " + target + FormatWide(u" (error %lu: is the game still open?)", code);
  return false;
}

namespace {

// Deletes a part whose bytes are of no use, waiting a while for a program that
// holds it. False (error: "can't write ...") when it stays: the next attempt
// would append to those bytes.
bool DeletePart(const std::u16string& part, const std::u16string& target, std::u16string* error) {
  auto remove = [&] {
    if (plat::DeleteFile(part)) return true;
    const uint32_t code = plat::LastError();
    if (!plat::Exists(part)) return true;
    plat::RestoreLastError(code);
    return false;
  };
  if (RetryWhileHeld(part, remove)) return true;
  *error = u"can't write " + target;
  return false;
}

// A part that a run left complete because its move failed (another program
// held the target): true when it has the listed size and digest, so that it
// is put in place as it is rather than deleted and fetched again. The size is
// compared before a byte is read; an empty listed file never counts (a FIFO
// reports no size either). Only a part of the launcher's own counts: one that
// another user made, or that has a second name, would keep its owner's rights
// through the move (ResumePart then removes it).
bool IsCompleteVerifiedPart(const std::u16string& part, const ManifestEntry& entry) {
  plat::FileAttributes attributes;
  if (entry.size <= 0 || !plat::QueryAttributes(part, &attributes) || attributes.link ||
      attributes.directory || attributes.special ||
      attributes.size != static_cast<uint64_t>(entry.size)) {
    return false;
  }
  plat::File file;
  plat::OpenFileFacts facts;
  if (!file.Open(part, plat::OpenMode::ReadShared) || !file.Facts(&facts) ||
      !IsOwnPlainFile(facts) || facts.size != static_cast<uint64_t>(entry.size)) {
    return false;
  }
  file.Close();
  const std::string digest = HashFile(part);
  return !digest.empty() && DigestMatches(entry, digest);
}

}  // namespace


bool DownloadFile(HttpSession& fileServer, const ManifestEntry& entry,
                  std::atomic<int64_t>& sharedBytes, std::u16string* error, DeltaReport* delta,
                  const std::u16string& oldCopy) {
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
  if (IsCompleteVerifiedPart(part, entry)) {
    if (!PutPartInPlace(part, target, error)) return false;
    sharedBytes.fetch_add(entry.size);
    return true;
  }

  // From the old copy and the chunks it lacks, when the list has an index; any
  // failure falls back, once, to the whole download below.
  DeltaReport ownReport;
  if (!delta) delta = &ownReport;
  const std::u16string& old = oldCopy.empty() ? target : oldCopy;
  if (WantsDeltaBuild(entry, old)) {
    std::u16string why;
    switch (BuildFromDelta(fileServer, entry, old, part, sharedBytes, delta, &why)) {
      case DeltaResult::Quit:
        return false;
      case DeltaResult::Built:
        return PutPartInPlace(part, target, error);
      case DeltaResult::Fallback:
        LogWrite(u"delta %s: %s; downloading the whole file", listedPath, why);
        break;
    }
  }

  // The compressed object first, when the list names one; a failure falls back,
  // once, to the raw file below.
  if (WantsCompressedDownload(entry, part)) {
    RecordPartContent(part, entry);  // the decoded part is this content's like any other
    std::u16string why;
    switch (FetchCompressed(fileServer, entry, part, sharedBytes, &why)) {
      case CompressedResult::Quit:
        return false;
      case CompressedResult::Built:
        return PutPartInPlace(part, target, error);
      case CompressedResult::Fallback:
        LogWrite(u"compressed %s: %s; downloading the raw file", listedPath, why);
        break;
    }
  }

  int attempts = 0;
  while (attempts < kAttempts) {
    std::unique_ptr<Sha256Hasher> hasher;
    int64_t offset = ResumePart(part, entry.size, hasher);
    if (offset == 0) RecordPartContent(part, entry);

    plat::File file;
    if (!OpenPartForWriting(part, offset, file)) {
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
      if (!OpenPartForWriting(part, 0, file)) return nullptr;
      RecordPartContent(part, entry);
      hasher = std::make_unique<Sha256Hasher>();
      return hasher.get();
    };
    HttpRequest request{.path = requestPath};
    if (offset > 0) request.ranges = {{offset, kRangeToEnd}};
    int status = GetToFile(fileServer, request, {&file, hasher.get(), &byteCount, &sharedBytes},
                           entry.size, restartWhole);
    file.Close();

    if (QuitRequested.load()) return false;

    if (status == kHttpStopped && fileServer.LastDiskFull()) {
      // Another attempt cannot fit either; the part stays for a later run.
      uint64_t free = 0;
      plat::FreeSpace(GameFolder, &free);
      LogWrite(u"download %s: the drive is full after %lld of %s (%s free)", listedPath,
               byteCount, CountedWide(entry.size, u"byte", u"bytes"),
               FormatSize(static_cast<int64_t>(free)));
      sharedBytes.fetch_sub(byteCount);
      *error = u"can't write " + target;
      return false;
    }

    bool statusOk = status == 206 || status == 200;
    if (statusOk && byteCount == entry.size && DigestMatches(entry, hasher->FinishHex()))
      return PutPartInPlace(part, target, error);

    if (status == kHttpTransportFailure) LogRequestFailure(fileServer);
    LogWrite(u"download %s: status %d, %lld of %s, attempt %d", listedPath, status, byteCount,
             CountedWide(entry.size, u"byte", u"bytes"), attempts + 1);
    ++attempts;
    sharedBytes.fetch_sub(byteCount);
    // A broken or stalled transfer (0) keeps what arrived, so the next attempt
    // resumes, on a new connection.
    if (status != kHttpTransportFailure && !DeletePart(part, target, error)) return false;
  }
  if (!plat::Exists(part)) ForgetPartContent(part);
  *error = u"download failed: " + listedPath;
  return false;
}
