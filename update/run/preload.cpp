/*
 * Gets the contents of an announced build onto the disk before its release. FetchNextList obtains
 * and vets the announced list, NextBuildReleased tells whether its time has come, and
 * PreloadNextBuild works out what is lacking, clears out what is no longer wanted and fetches the
 * rest one by one. Files are named by digest, so that equal contents are stored once and a later
 * run finds what an earlier one fetched.
 */
#include "update/run/preload.h"

#include <set>
#include <vector>

#include "base/counted.h"
#include "base/format.h"
#include "base/log.h"
#include "base/text.h"
#include "core/process_values.h"
#include "core/status_board.h"
#include "net/body_sink.h"
#include "net/http_result.h"
#include "net/http_session.h"
#include "net/manifest_signature.h"
#include "net/rate_limit.h"
#include "net/sha256.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "update/list/file_server_list.h"
#include "update/list/signed_list.h"
#include "update/run/launcher_config.h"

namespace {

int64_t NowSeconds() {
  // File time counts 100 ns steps from 1601; dividing gives seconds, and the subtraction moves the
  // start to 1970, the Unix epoch.
  return static_cast<int64_t>(plat::SystemTimeAsFileTime() / 10000000ull) - 11644473600ll;
}

std::u16string NextListPath(const std::u16string& channel) {
  const std::u16string list = ListPathOnServer(channel);
  const size_t name = list.rfind(u'/');
  // The last slash stays with the file name: "/a/manifest.signed" becomes
  // "/a/next/manifest.signed". The path must hold a slash, or the second substr throws.
  return list.substr(0, name) + u"/next" + list.substr(name);
}

// Goes by kind and size without reading the content; PreloadOne checks the digest before it moves
// a file to this name.
bool IsPreloadedFile(const std::u16string& path, int64_t size) {
  plat::FileAttributes attributes;
  return plat::QueryAttributes(path, &attributes) && !attributes.directory && !attributes.link &&
         !attributes.special && attributes.links <= 1 &&
         attributes.size == static_cast<uint64_t>(size);
}

// Fetches one content into "<digest>.launcher-part" beside its place, checks
// its size and digest and moves it into place.
bool PreloadOne(HttpSession& session, const ManifestEntry& entry, int64_t* bytes) {
  const std::u16string target = PreloadedContentPath(entry);
  const std::u16string part = target + u".launcher-part";
  // A part left by a run that was cut short is not resumed; the content starts again from its
  // first byte.
  plat::DeleteFile(part);
  // The inner block ends the life of file before the part is moved or deleted.
  bool placed = false;
  {
    plat::File file;
    if (!file.Open(part, plat::OpenMode::CreatePrivate)) return false;
    Sha256Hasher hasher;
    int64_t count = 0;
    std::atomic<int64_t> shared{0};
    const BodyFile sink{&file, &hasher, &count, &shared};
    const int status = GetToFile(session, {.path = u"/files/" + Utf8ToWide(DigestHex(entry))},
                                 sink, entry.size);
    *bytes += count;
    // The cheap tests come first, and the flush comes before the move, so that the final name is
    // given only to content that is complete and written out.
    placed = status == 200 && count == entry.size && hasher.FinishHex() == DigestHex(entry) &&
             file.Flush();
  }
  if (placed && plat::MoveFileReplaceWriteThrough(part, target)) return true;
  plat::DeleteFile(part);
  return false;
}

}  // namespace

std::u16string PreloadFolderPath() { return GameFolder + u"launcher.preload\\"; }

std::u16string PreloadedContentPath(const ManifestEntry& entry) {
  return PreloadFolderPath() + Utf8ToWide(DigestHex(entry));
}

bool FetchNextList(HttpSession& session, const std::u16string& channel,
                   const std::vector<PublicKey>& trusted, const Manifest& current,
                   Manifest* next) {
  if (current.nextAt <= 0) return false;
  // Asked like the list, under the run's own address unless listquery=0, and
  // read as it arrives; it may be signed by any key the list may be.
  HttpRequest request = ListRequest(ReadListQuery(), plat::SystemTimeAsFileTime(), channel);
  // Only the path is changed; the rest of the request stays as ListRequest made it.
  request.path = NextListPath(channel);
  const SignedListAnswer answer = FetchSignedList(session, request, kManifestLimit, trusted, next);
  if (answer.status != 200 || answer.check != EnvelopeCheck::Verified || !answer.read)
    return false;
  // A list as old as the current one, or older, is no next build. The caller may use *next only on
  // true.
  return next->releaseAt > 0 && next->created > current.created;
}

bool NextBuildReleased(const Manifest& next) { return NowSeconds() >= next.releaseAt; }

void PreloadNextBuild(HttpSession& session, const Manifest& next, const Manifest& current) {
  std::set<std::string> installed, wanted;
  for (const ManifestEntry& entry : current.entries) installed.insert(DigestHex(entry));
  std::vector<const ManifestEntry*> todo;
  int64_t todoBytes = 0;
  for (const ManifestEntry& entry : next.entries) {
    const std::string digest = DigestHex(entry);
    // The insert also weeds out duplicates. If current lists A and next lists A, B and B, wanted
    // holds B alone and one content is queued. It must come before the test for a pre-loaded file,
    // or the clean-up below would delete contents already fetched.
    if (installed.count(digest) || !wanted.insert(digest).second) continue;
    if (IsPreloadedFile(PreloadedContentPath(entry), entry.size)) continue;
    todo.push_back(&entry);
    todoBytes += entry.size;
  }
  // What the next build no longer lists goes (an earlier announcement's).
  std::vector<plat::DirEntry> names;
  plat::ListFolder(PreloadFolderPath(), &names);
  for (const plat::DirEntry& name : names) {
    if (!name.directory && !wanted.count(WideToUtf8(name.name)))
      plat::DeleteFile(PreloadFolderPath() + name.name);
  }
  LogWrite(u"next build %s is released at %lld: %s to pre-load (%s)", Utf8ToWide(next.build),
           next.releaseAt, CountedWide(static_cast<int64_t>(todo.size()), u"content", u"contents"),
           FormatSize(todoBytes));
  if (todo.empty()) return;
  plat::CreateFolder(GameFolder + u"launcher.preload");
  RateLimit limit(ReadMaxRateKiB() * 1024, &ChosenMaxRateKiB);
  RateLimit* saved = session.rateLimit;
  // The session points at a local from here on, so the old pointer must be put back before this
  // function returns.
  session.rateLimit = &limit;
  size_t done = 0;
  int64_t bytes = 0;
  for (const ManifestEntry* entry : todo) {
    if (RunStopRequested()) break;
    // A content that fails is passed over and the next one tried; it stays absent, so a later run
    // queues it again.
    if (PreloadOne(session, *entry, &bytes)) ++done;
  }
  session.rateLimit = saved;
  LogWrite(u"pre-loaded %d of %s of the next build (%s fetched)", static_cast<int>(done),
           CountedWide(static_cast<int64_t>(todo.size()), u"content", u"contents"),
           FormatSize(bytes));
}

void ClearPreloadFolder() {
  std::vector<plat::DirEntry> names;
  if (!plat::ListFolder(PreloadFolderPath(), &names)) return;
  for (const plat::DirEntry& name : names) {
    // The folder itself and any folders in it stay.
    if (!name.directory) plat::DeleteFile(PreloadFolderPath() + name.name);
  }
}
