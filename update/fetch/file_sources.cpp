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
#include "update/list/game_paths.h"

FileSources::FileSources(std::vector<std::u16string> addresses, HttpSession* first,
                         RateLimit* rateLimit, std::u16string proxy, int timeoutMs)
    : addresses_(std::move(addresses)), first_(first), rateLimit_(rateLimit),
      proxy_(std::move(proxy)), timeoutMs_(timeoutMs), own_(addresses_.size()),
      refused_(addresses_.size(), false) {}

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
  for (size_t i = 0; i < sources.Count(); ++i) {
    HttpSession* session = sources.Session(i);
    if (!session) continue;
    if (tried) LogWrite(u"download %s: trying the file server %s", listedPath,
                       AddressWithoutSecrets(sources.Address(i)));
    tried = true;
    if (delta) {  // what a failed build from the old copy counted is not this one's
      delta->built = false;
      delta->reused = 0;
      delta->fetched = 0;
    }
    Error why;
    if (DownloadFile(*session, entry, sharedBytes, &why, delta, oldCopy)) return true;
    if (RunStopRequested()) return false;
    *error = why;
    // A file that cannot be written or put in place here fails on every server.
    if (!AnotherSourceMayHelp(why.code)) return false;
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
