// Pre-loading the next build. The operator publishes the next build's list
// ahead of its release (next/manifest.signed beside the list the run takes,
// with a "release_at" time). Until that time each run, once the game is up to
// date, fetches the contents of that list that the installed build does not
// have into the launcher's own folder launcher.preload (named by digest,
// through the run's rate limit, never over a game file); from that time on
// the run installs the next build, and the check copies those contents from
// launcher.preload (update/fetch/content_on_disk.h) instead of fetching them.
#pragma once

#include <string>
#include <vector>

#include "net/manifest_signature.h"
#include "update/list/manifest.h"

class HttpSession;

// GameFolder + "launcher.preload\".
std::u16string PreloadFolderPath();
// Where the entry's content lies once pre-loaded.
std::u16string PreloadedContentPath(const ManifestEntry& entry);

// Asks the list's server for the next build's list of channel (empty: the main
// list) when current announces one ("next_at"). True, with *next, when it
// verifies with one of the trusted keys, reads, names a release time and is
// newer than current.
bool FetchNextList(HttpSession& session, const std::u16string& channel,
                   const std::vector<PublicKey>& trusted, const Manifest& current,
                   Manifest* next);

// Whether the next build's release time has come (the system clock).
bool NextBuildReleased(const Manifest& next);

// Fetches into the pre-load folder every content of next that current does not
// list and that is not there yet, one at a time through the run's rate limit
// (maxrate=), and removes what next does not list. Ends early when the run is
// told to stop; what it fetched stays for the next run.
void PreloadNextBuild(HttpSession& session, const Manifest& next, const Manifest& current);

// Removes the pre-load folder's contents (no next build is announced, or it
// was installed).
void ClearPreloadFolder();
