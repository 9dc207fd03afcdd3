// One update run, from the folder rights to the final summary.
#include "update/run/update_run.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "base/counted.h"
#include "base/format.h"
#include "base/log.h"
#include "base/messages.h"
#include "base/text.h"
#include "base/thread_work.h"
#include "core/process_values.h"
#include "core/status_board.h"
#include "net/http_result.h"
#include "net/http_session.h"
#include "net/manifest_signature.h"
#include "net/rate_limit.h"
#include "net/request_log.h"
#include "net/round_trips.h"
#include "net/shown_address.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "update/check/file_check.h"
#include "update/check/hash_cache.h"
#include "update/check/parallel_hashing.h"
#include "update/delta/delta_download.h"
#include "update/fetch/content_on_disk.h"
#include "update/fetch/download.h"
#include "update/fetch/download_plan.h"
#include "update/guard/folder_rights.h"
#include "update/guard/game_folder_choice.h"
#include "update/guard/game_process.h"
#include "update/guard/publishing_lock.h"
#include "update/guard/server_status.h"
#include "update/list/channel_floors.h"
#include "update/list/file_server_list.h"
#include "update/list/manifest.h"
#include "update/list/rollback_guard.h"
#include "update/list/signed_list.h"
#include "update/list/trusted_keys.h"
#include "update/parts/flush_downloads.h"
#include "update/parts/free_space.h"
#include "update/run/adoption.h"
#include "update/run/installed_files.h"
#include "update/run/launcher_config.h"
#include "update/run/preload.h"
#include "update/run/progress_reporters.h"
#include "update/run/self_update.h"
#include "update/run/sweep.h"

namespace {

// Sleeps up to steps x 100 ms, ending early when QuitRequested is set.
void PauseSteps(int steps) {
  for (int i = 0; i < steps && !RunStopRequested(); ++i) plat::SleepMs(100);
}

void SetPausable(bool pausable) {
  std::lock_guard<std::mutex> hold(Board.lock);
  Board.Pausable = pausable;
}

// With no usable file list the game may still be played when its client exists.
// expired: a server gave a list that had expired, which the status says.
bool EndWithoutFileList(const std::u16string& patchAddress, bool expired) {
  LogWrite(u"no manifest from %s", AddressWithoutSecrets(patchAddress));
  bool clientPresent = plat::Exists(GameFolder + u"vorand.bin");
  if (expired) {
    SetStatus(LocalText(clientPresent ? Text::ListExpired : Text::ListExpiredNoGame), 0);
  } else {
    SetStatus(LocalText(clientPresent ? Text::ServerUnreachable : Text::ServerUnreachableNoGame),
              0);
  }
  return clientPresent;
}

// Downloads the plan over the given number of connections (files start in
// plan order), stopping new ones at the first failure; *error then holds its
// reason (unless QuitRequested stopped it). Each finished file is recorded in
// the cache, which is saved at the end whatever the outcome, once the written
// files are on the disk.
bool DownloadPlan(HttpSession& fileServer, const std::vector<std::u16string>& sources,
                  int connections, const Manifest& manifest, const CheckOutcome& check,
                  int64_t freeBytes, std::u16string* error) {
  ContentOnDisk onDisk;
  onDisk.Find(manifest, check.plan);
  PlanDownloadOptions options;
  options.onDisk = &onDisk;
  options.packs = &manifest.packs;
  options.connections = connections;
  options.address = sources[0];
  options.mirrors.assign(sources.begin() + 1, sources.end());
  options.proxy = fileServer.proxy;
  // The settings panel may set or lift the limit while the files come.
  RateLimit limit(ReadMaxRateKiB() * 1024, &ChosenMaxRateKiB);
  options.rateLimit = &limit;
  std::atomic<bool> finished{false};
  std::atomic<int64_t> downloaded{0};
  std::atomic<int64_t> reused{0};
  options.reusedBytes = &reused;
  bool allDone = false;
  RunBeside(
      [&] {
        allDone = DownloadPlanFiles(fileServer, check.plan, options, downloaded, error);
        finished.store(true);
      },
      [&] { RunDownloadReporter(finished, downloaded, reused, check.planBytes, freeBytes); });
  FlushDownloadedFiles(check.plan);
  SaveHashCache();
  return allDone;
}

enum class ListOutcome { Accepted, Unsigned, Refused, Expired };

// A day of difference between the publisher's clock and the player's.
constexpr int64_t kExpirySkewSeconds = 24 * 60 * 60;

int64_t NowSeconds() {
  return static_cast<int64_t>(plat::SystemTimeAsFileTime() / 10000000ull) - 11644473600ll;
}

// Why a list verified with none of the trusted keys, in the log.
void LogUntrusted(EnvelopeCheck check, const std::u16string& shownAddress,
                  const std::vector<PublicKey>& trusted) {
  if (check == EnvelopeCheck::NotAnEnvelope) {
    LogWrite(u"manifest.signed from %s is not a signed file list (it does not begin with "
             u"\"VORAND-SIG1 \" and a signature)",
             shownAddress);
  } else if (trusted.size() == 1) {
    // The launcher knows only its own key: a list signed with another one and
    // a list changed after signing look the same to it.
    LogWrite(u"manifest.signed from %s does not verify with this launcher's key %s: it was "
             u"signed with another key or changed after signing",
             shownAddress, Utf8ToWide(KeyFingerprint(ManifestPublicKey())));
  } else {
    const std::vector<PublicKey> announced(trusted.begin() + 1, trusted.end());
    LogWrite(u"manifest.signed from %s does not verify with any key this launcher trusts (%s "
             u"built in; %s announced by the last list it took): it was signed with a key that "
             u"no list this launcher took announced (a key rotation whose announcing list it "
             u"missed), or changed after signing",
             shownAddress, Utf8ToWide(KeyFingerprint(ManifestPublicKey())),
             FingerprintsOf(announced));
  }
}

// The next build's list when the list announces one (next/manifest.signed):
// from its release time on it replaces *manifest, before the floor sees
// either, and before then it is kept in next->manifest for pre-loading.
struct NextBuild {
  Manifest manifest;
  bool preload = false;
};

void TakeNextBuild(HttpSession& listServer, const std::u16string& channel,
                   const std::vector<PublicKey>& trusted, Manifest* manifest, NextBuild* next) {
  next->preload = false;
  if (!FetchNextList(listServer, channel, trusted, *manifest, &next->manifest)) return;
  if (!NextBuildReleased(next->manifest)) {
    next->preload = true;
    return;
  }
  LogWrite(u"next build %s is released (release at %lld): its file list (created %lld) is taken",
           Utf8ToWide(next->manifest.build), next->manifest.releaseAt, next->manifest.created);
  *manifest = std::move(next->manifest);
}

// The first file server's answer to the list's request, asked for while the
// website is asked for its status and read into entries as it arrives;
// nothing is logged until it is used.
struct ListAhead {
  bool asked = false;
  std::u16string channel;  // whose list was asked for
  SignedListAnswer answer;
  Manifest manifest;
};

SignedListAnswer RequestList(HttpSession& fileServer, const std::u16string& channel,
                             const std::vector<PublicKey>& trusted, Manifest* manifest) {
  return FetchSignedList(fileServer,
                         ListRequest(ReadListQuery(), plat::SystemTimeAsFileTime(), channel),
                         kManifestLimit, trusted, manifest);
}

// The signed list, read into entries as it arrives (or taken from ahead when
// it was asked for already), so that only the compact entries are ever held,
// never the list's bytes beside them. trusted: the keys a list may be signed
// with; *signer: the one it verified with.
ListOutcome FetchManifest(HttpSession& fileServer, const std::u16string& shownAddress,
                          const std::u16string& channel, const std::vector<PublicKey>& trusted,
                          Manifest* manifest, PublicKey* signer, ListAhead* ahead) {
  SignedListAnswer answer;
  if (ahead && ahead->asked && ahead->channel == channel) {
    answer = ahead->answer;
    *manifest = std::move(ahead->manifest);
    ahead->asked = false;
  } else {
    answer = RequestList(fileServer, channel, trusted, manifest);
  }
  const int status = answer.status;
  if (status == kHttpTransportFailure) LogRequestFailure(fileServer);
  if (status != kHttpTransportFailure && status != 200) LogRequestStatus(fileServer, status);
  if (status != 200) return ListOutcome::Unsigned;
  if (answer.check != EnvelopeCheck::Verified) {
    LogUntrusted(answer.check, shownAddress, trusted);
    return ListOutcome::Unsigned;
  }
  *signer = trusted[answer.key];
  if (answer.key > 0) {
    LogWrite(u"manifest.signed from %s verifies with key %s, announced by an earlier list",
             shownAddress, Utf8ToWide(KeyFingerprint(signer->bytes)));
  }
  if (!answer.read) return ListOutcome::Refused;
  const int64_t now = NowSeconds();
  if (manifest->expires != 0 && now - kExpirySkewSeconds > manifest->expires) {
    LogWrite(u"the file list from %s expired at %lld (now %lld, a day of clock difference "
             u"allowed): refused",
             shownAddress, manifest->expires, now);
    return ListOutcome::Expired;
  }
  return ListOutcome::Accepted;
}

// The list from the first file server (patch=, then each mirror= in turn) that
// answers with a correctly signed list this folder may use; a server whose
// list is older than one already run with is skipped for the run. The session
// the list came from (fileServer or mirror, opened on the mirror's address),
// or null when none gave one. ahead: the first server's answer when it was
// asked for already.
HttpSession* FetchListFromFirstServer(FileServerList& servers, HttpSession& fileServer,
                                      HttpSession& mirror, bool rightsHeld,
                                      const std::u16string& channel,
                                      const std::vector<PublicKey>& trusted, Manifest* manifest,
                                      ListAhead* ahead, bool* expired, NextBuild* next) {
  for (size_t i = 0; i < servers.Count(); ++i) {
    const std::u16string& address = servers.Address(i);
    const std::u16string shown = AddressWithoutSecrets(address);
    const bool last = i + 1 == servers.Count();
    HttpSession* session = &fileServer;
    if (i > 0) {
      mirror.Close();
      if (!mirror.Open(address)) {
        LogWrite(u"mirror %s is not an address the launcher can use: skipped", shown);
        servers.Skip(i);
        continue;
      }
      LogWrite(u"game files from mirror %s", shown);
      session = &mirror;
    }
    *manifest = Manifest();
    PublicKey signer;
    switch (FetchManifest(*session, shown, channel, trusted, manifest, &signer,
                          i == 0 ? ahead : nullptr)) {
      case ListOutcome::Unsigned:
        LogWrite(last ? u"no correctly signed file list (manifest.signed) from %s: nothing is "
                        u"downloaded"
                      : u"no correctly signed file list (manifest.signed) from %s: trying the "
                        u"next file server",
                 shown);
        continue;
      case ListOutcome::Refused:
        continue;
      case ListOutcome::Expired:
        *expired = true;
        servers.Skip(i);
        if (!last) LogWrite(u"file server %s is skipped for this run: its file list is refused", shown);
        continue;
      case ListOutcome::Accepted:
        break;
    }
    TakeNextBuild(*session, channel, trusted, manifest, next);
    // An older list than one already run with is a replay: it is not used.
    if (!AcceptChannelListCreated(channel, manifest->created, rightsHeld)) {
      servers.Skip(i);
      if (!last) LogWrite(u"file server %s is skipped for this run: its file list is refused", shown);
      continue;
    }
    RememberAnnouncedKeys(signer, manifest->nextKeys);
    servers.TakeListFrom(i);
    return session;
  }
  return nullptr;
}

// The channel of this run (channel= in launcher.cfg), said in the log.
std::u16string ChosenChannel() {
  std::u16string refused;
  const std::u16string channel = ReadChannelName(&refused);
  if (!refused.empty()) {
    LogWrite(u"channel=%s in launcher.cfg is not a channel name (letters, digits, '-', '_' and "
             u"'.', not starting with '.', at most 64): the main channel's list is taken",
             refused);
  }
  if (!channel.empty())
    LogWrite(u"file list of channel %s (channels/%s/manifest.signed)", channel, channel);
  return channel;
}

bool MaintenanceReported() {
  std::lock_guard<std::mutex> hold(Board.lock);
  return Board.MaintenanceActive;
}

// The website's word on the servers: opened, asked, and waited for while it
// announces a maintenance or the publisher's lock is fresh. The list of
// listServer (when given) is asked for at once with the status, so that both
// cost one round trip; *ahead keeps its answer unless the run waited, after
// which it may be old. False when the address is bad or the run is told to
// quit meanwhile.
bool WaitForWebsite(bool repair, HttpSession& website, HttpSession* listServer,
                    const std::vector<PublicKey>& trusted, ListAhead* ahead) {
  const std::u16string websiteAddress = ReadConfigValue("url", BuiltInWebsiteAddress());
  if (!website.proxy.empty())
    LogWrite(u"requests through the proxy %s", AddressWithoutSecrets(website.proxy));
  LogWrite(u"update from %s%s", AddressWithoutSecrets(websiteAddress),
           repair ? u" (repair: every file hashed again)" : u"");
  if (!website.Open(websiteAddress)) {
    SetStatus(FormatWide(LocalText(Text::BadUpdateAddress), AddressWithoutSecrets(websiteAddress)),
              -1);
    return false;
  }
  SetStatus(LocalText(Text::Connecting), -1);
  bool waited = false;
  RunBeside(
      [&] {
        FetchServerStatus(website);
        waited = MaintenanceReported() || PublishingLockPresent(nullptr);
        WaitOutMaintenance(website);
        if (PublishingLockPresent(nullptr)) waited = true;
        WaitForPublishingLock();
      },
      [&] {
        if (!listServer || RunStopRequested()) return;
        ahead->channel = ReadChannelName();
        ahead->answer = RequestList(*listServer, ahead->channel, trusted, &ahead->manifest);
        ahead->asked = true;
      });
  if (waited) *ahead = ListAhead();
  return !RunStopRequested();
}

// The check of every listed file, then what it learnt saved: the cache, and
// for the adopting run the marker that the adoption is complete.
bool CheckAndRecord(const Manifest& manifest, bool repair, bool adopting, int hashThreads,
                    CheckOutcome* check) {
  HashCache.Reserve(manifest.entries.size());
  LoadHashCache();
  if (!CheckAllFiles(manifest, repair, hashThreads, adopting, check)) return false;
  // The files made anew are on the disk before the cache vouches for them.
  FlushDownloadedFiles(check->madeAnew);
  SaveHashCache();
  // Every listed file was hashed and made anew, so the adoption is complete;
  // a run cut short before here adopts again.
  if (adopting) MarkFolderAdopted();
  return true;
}

// The room the plan needs on the game folder's drive. Without it a headless
// run ends; a window run shows how much more to free and looks again every
// 2 s, going on by itself once the plan fits (or ending when the window
// closes). The drive's room as last seen.
bool RoomForDownload(const std::vector<const ManifestEntry*>& plan, bool waitForRoom,
                     DriveRoom* room) {
  *room = RoomForPlan(plan);
  if (room->Fits()) return true;
  LogShortOfRoom(*room);
  if (!waitForRoom) {
    SetStatus(FormatWide(LocalText(Text::NotEnoughSpace), FormatSize(room->needed),
                         FormatSize(room->free)),
              0);
    return false;
  }
  LogWrite(u"waiting for %s more free space on the game folder's drive",
           FormatSize(room->Missing()));
  while (!room->Fits()) {
    SetStatus(FreeMoreSpaceText(*room), 0);
    PauseSteps(20);
    if (RunStopRequested()) return false;
    *room = LookAgain(*room);
  }
  LogWrite(u"the game folder's drive has room now: %s (%s) free", FormatSize(room->free),
           CountedWide(room->free, u"byte", u"bytes"));
  return true;
}

// The sweep and the record of the installed files, then the pre-loading of the
// next build (when given) or the pre-load folder emptied.
void EndUpToDate(const Manifest& manifest, size_t updated, HttpSession& listServer,
                 const Manifest* next) {
  SetPausable(false);  // what is left is short and must not be cut
  int moved = SweepUnknownFiles(manifest.clean, manifest.index);
  LogWrite(u"files updated: %d, unknown files moved aside: %d", static_cast<int>(updated), moved);
  RecordInstalledFiles(manifest);
  SetStatus(LocalText(Text::UpToDate), 1000);
  if (next) {
    PreloadNextBuild(listServer, *next, manifest);
  } else {
    ClearPreloadFolder();
  }
}

bool RunWithSessions(bool repair, bool waitForRoom, HttpSession& website,
                     HttpSession& fileServer) {
  // Before anything in the folder changes: only a folder of the game's own is taken over.
  if (!MayAdoptGameFolder()) return false;
  // The run that adopts the folder believes nothing that was there before,
  // before any of it is read: the floor while the list is accepted, the
  // cache before the check.
  const bool adopting = FixFolderRightsOnce();
  if (adopting) {
    LogWrite(u"game folder taken over: every listed file there is made anew");
    ForgetWhatWasThere();
  }

  website.proxy = fileServer.proxy = ReadProxyAddress();
  const std::u16string patchAddress = ReadConfigValue("patch", BuiltInPatchAddress());
  const bool fileServerOpen = fileServer.Open(patchAddress);
  ListAhead ahead;
  // Read once the folder is adopted: the run that takes it over trusts only its built-in key.
  const std::vector<PublicKey> trusted = TrustedKeys();
  if (!WaitForWebsite(repair, website, fileServerOpen ? &fileServer : nullptr, trusted, &ahead))
    return false;

  if (!fileServerOpen) {
    SetStatus(FormatWide(LocalText(Text::BadUpdateAddress), AddressWithoutSecrets(patchAddress)),
              -1);
    return false;
  }
  LogWrite(u"game files from %s", AddressWithoutSecrets(patchAddress));

  const std::u16string channel = ChosenChannel();
  FileServerList servers(patchAddress, ReadMirrorAddresses());
  HttpSession mirror;  // the session of the mirror whose list is used
  mirror.proxy = fileServer.proxy;
  Manifest manifest;
  bool expired = false;
  NextBuild next;
  HttpSession* listServer =
      FetchListFromFirstServer(servers, fileServer, mirror, RightsHeldThisRun(), channel, trusted,
                               &manifest, &ahead, &expired, &next);
  if (!listServer) return EndWithoutFileList(patchAddress, expired);
  PublishBuildToBoard(manifest);

  if (SelfUpdate(manifest, *listServer)) return false;

  while (IsGameRunning()) {
    SetStatus(LocalText(Text::GameOpen), -1);
    PauseSteps(20);
    if (RunStopRequested()) return false;
  }

  const int connections = ReadConnectionCount();
  SetPausable(true);
  const CacheSharesList cacheSharesList(manifest);
  CheckOutcome check;
  if (!CheckAndRecord(manifest, repair, adopting, CheckHashThreads(connections), &check)) {
    return false;
  }

  LogWrite(u"build %s: %s, %d to download (%s)", Utf8ToWide(manifest.build),
           CountedWide(static_cast<int64_t>(manifest.entries.size()), u"file", u"files"),
           static_cast<int>(check.plan.size()), FormatSize(check.planBytes));

  if (!check.plan.empty()) {
    DriveRoom room;
    if (!RoomForDownload(check.plan, waitForRoom, &room)) return false;
    std::u16string error;
    if (!DownloadPlan(*listServer, servers.FileOrder(), connections, manifest, check, room.free,
                      &error)) {
      if (!RunStopRequested()) {
        LogWrite(u"%s", error);
        SetStatus(FormatWide(LocalText(Text::UpdateFailed), error), 0);
      }
      return false;
    }
  }

  EndUpToDate(manifest, check.plan.size(), *listServer, next.preload ? &next.manifest : nullptr);
  return true;
}

}  // namespace

bool UpdateRun(bool repair, bool waitForRoom) {
  ResetRoundTrips();
  HttpSession website;
  HttpSession fileServer;
  bool ok = RunWithSessions(repair, waitForRoom, website, fileServer);
  SetPausable(false);
  fileServer.Close();
  website.Close();
  const RoundTrips trips = RoundTripsSoFar();
  if (trips.requests > 0) LogWrite(u"%s", RoundTripsText(trips));
  return ok;
}
