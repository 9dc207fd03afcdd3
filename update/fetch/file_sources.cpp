#include "update/fetch/file_sources.h"

#include <utility>

#include "base/game_links.h"
#include "base/log.h"
#include "base/text.h"
#include "core/status_board.h"
#include "net/http_session.h"
#include "net/shown_address.h"
#include "update/delta/delta_download.h"
#include "update/fetch/content_on_disk.h"
#include "update/fetch/copy_from_disk.h"
#include "update/fetch/download.h"
#include "update/fetch/source_speed.h"
#include "update/list/game_paths.h"

FileSources::FileSources(std::vector<std::u16string> addresses, HttpSession* first,
                         RateLimit* rateLimit, std::u16string proxy, int timeoutMs,
                         SourceSpeed* speed)
    : addresses_(std::move(addresses)), first_(first), rateLimit_(rateLimit),
      proxy_(std::move(proxy)), timeoutMs_(timeoutMs), own_(addresses_.size()),
      refused_(addresses_.size(), false), speed_(speed) {}

FileSources::~FileSources() {
  for (auto& session : own_) {
    if (session) session->Close();
  }
}

HttpSession* FileSources::Session(size_t index) {
  if (index >= addresses_.size()) return nullptr;
  if (index == 0 && first_) return first_;
  if (own_[index]) return own_[index].get();
  if (refused_[index]) return nullptr;
  auto session = std::make_unique<HttpSession>();
  session->proxy = proxy_;
  session->timeoutMs = timeoutMs_;
  if (!session->Open(addresses_[index])) {
    session->Close();
    refused_[index] = true;
    return nullptr;
  }
  session->rateLimit = rateLimit_;
  own_[index] = std::move(session);
  return own_[index].get();
}

std::vector<size_t> FileSources::Order(int64_t pieceBytes) {
  if (speed_ && speed_->Count() == addresses_.size()) return speed_->Order(pieceBytes);
  std::vector<size_t> order;
  for (size_t i = 0; i < addresses_.size(); ++i) order.push_back(i);
  return order;
}

FileSources::Try FileSources::BeginTry(size_t source, int64_t pieceBytes, int files) {
  Try attempt;
  attempt.source = source;
  attempt.pieceBytes = pieceBytes;
  attempt.files = files;
  attempt.session = Session(source);
  if (attempt.session) {
    attempt.before = attempt.session->Seen();
  } else if (speed_) {
    speed_->Failed(source);
  }
  return attempt;
}

void FileSources::EndTry(const Try& attempt, TryEnd end) {
  if (!speed_ || !attempt.session) return;
  switch (end) {
    case TryEnd::Delivered: {
      const HttpSession::LinkSeen& now = attempt.session->Seen();
      speed_->Delivered(attempt.source, attempt.pieceBytes, attempt.files,
                        now.bodyBytes - attempt.before.bodyBytes,
                        now.bodySeconds - attempt.before.bodySeconds);
      break;
    }
    case TryEnd::SourceFailed:
      speed_->Failed(attempt.source);
      break;
    case TryEnd::NotTheSources:
      speed_->Abandoned(attempt.source);
      break;
  }
}

namespace {

// A file about to be swept aside as the old copy of a delta build, when the
// entry's own path holds none (a large file renamed and changed at once).
std::u16string StandInOldCopy(const ContentOnDisk& onDisk, const ManifestEntry& entry) {
  if (!entry.chunks || WantsDeltaBuild(entry, GameFilePath(entry.path))) return std::u16string();
  std::u16string old = onDisk.OldCopyFor(entry);
  if (!old.empty() && WantsDeltaBuild(entry, old)) {
    std::u16string shown = RelativeToGameFolder(old);
    for (char16_t& unit : shown) {
      if (unit == u'\\') unit = u'/';
    }
    LogWrite(u"delta %s: taking the chunks of %s", Utf8ToWide(entry.path), shown);
    return old;
  }
  return std::u16string();
}

bool FetchFromServers(FileSources& sources, const ManifestEntry& entry,
                      std::atomic<int64_t>& sharedBytes, Error* error, DeltaReport* delta,
                      const std::u16string& oldCopy) {
  const std::u16string listedPath = Utf8ToWide(entry.path);
  bool tried = false;
  for (size_t source : sources.Order(static_cast<int64_t>(entry.size))) {
    const FileSources::Try attempt = sources.BeginTry(source, static_cast<int64_t>(entry.size), 1);
    if (!attempt.session) continue;
    if (tried) LogWrite(u"download %s: trying the file server %s", listedPath,
                       AddressWithoutSecrets(sources.Address(source)));
    tried = true;
    if (delta) {  // what a failed build from the old copy counted is not this one's
      delta->built = false;
      delta->reused = 0;
      delta->fetched = 0;
    }
    Error why;
    if (DownloadFile(*attempt.session, entry, sharedBytes, &why, delta, oldCopy)) {
      sources.EndTry(attempt, FileSources::TryEnd::Delivered);
      return true;
    }
    // A file that cannot be written or put in place here fails on every server.
    const bool sourcesFault = !RunStopRequested() && AnotherSourceMayHelp(why.code);
    sources.EndTry(attempt, sourcesFault ? FileSources::TryEnd::SourceFailed
                                         : FileSources::TryEnd::NotTheSources);
    if (RunStopRequested()) return false;
    *error = why;
    if (!sourcesFault) return false;
  }
  if (!tried) *error = NamedError(ErrorCode::DownloadFailed, listedPath);
  return false;
}

}  // namespace

bool DownloadFromSources(FileSources& sources, const ManifestEntry& entry,
                         std::atomic<int64_t>& sharedBytes, std::u16string* error,
                         DeltaReport* delta, ContentOnDisk* onDisk) {
  Error failure;
  bool placed = false;
  if (!onDisk) {
    placed = FetchFromServers(sources, entry, sharedBytes, &failure, delta, {});
    if (failure.Failed()) *error = ErrorText(failure);
    return placed;
  }
  const PartOutcome copy =
      CopyFromDisk(*onDisk, entry, sharedBytes, delta ? delta->reusedBytes : nullptr);
  switch (copy.end) {
    case PartEnd::Placed:
      placed = true;
      break;
    case PartEnd::Failed:
      failure = copy.error;
      break;
    case PartEnd::Stopped:
      break;
    case PartEnd::TryNextSource:
      placed = FetchFromServers(sources, entry, sharedBytes, &failure, delta,
                                StandInOldCopy(*onDisk, entry));
      break;
  }
  if (failure.Failed()) *error = ErrorText(failure);
  onDisk->Ended(entry, placed);
  return placed;
}
