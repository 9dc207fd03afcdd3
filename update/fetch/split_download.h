// A whole download of one large file over several connections at once: the
// file is cut into ranges (update/split_cost.h says how many, and whether it
// pays), the ranges wait in a queue that the file's own connection and the
// run's idle ones (update/split_board.h) take from, and each connection writes
// its ranges at their own place of "<target>.launcher-part" (made at the
// listed size at once). The bytes are hashed in order as the written stretch
// from the start grows, so the listed size and SHA-256 decide as for any
// download before the part replaces anything. The stretches written are
// named in a record beside the part (update/filled_ranges.h), which a later
// run goes on from. A range that breaks off is taken again from where it got
// to, by whichever connection is free; a server that answers a range with
// the whole file (200) leaves the download to one connection.
#pragma once

#include <string>

#include "update/fetch/split_cost.h"
#include "update/list/manifest.h"
#include "update/parts/part_outcome.h"

class HttpSession;
class PartWriter;

// The link a session has seen (HttpSession::Seen), as the split weighs it:
// the shortest answer as the round trip and the bodies' rate once at least
// 256 KiB were read (MeasuredLink); before the rate is measured no round trip
// is counted, since a round trip's bytes at an assumed rate say nothing, and
// the ranges are as small as kSplitLeastRangeBytes allows.
LinkCost SplitLink(const HttpSession& session);

// Whether a part left by a split download of this content lies there with
// its record (only a file of at least kSplitLeastFileBytes is looked for).
bool HasLeftSplitPart(const ManifestEntry& entry, const std::u16string& part);

// Whether the file goes in ranges (never from a server the session knows to
// refuse ranges): always when a part left by a split download of this
// content lies there with its record; otherwise when the
// connection belongs to an update run's download (SplitBoardFor), no other
// temporary file is left and ChooseSplit over the run's connections and the
// link it has seen says it pays, against the compressed object's size when
// the list names one. *choice: the split (for a left part, its ranges are
// what the record leaves).
bool WantsSplitDownload(HttpSession& fileServer, const ManifestEntry& entry,
                        const std::u16string& part, SplitChoice* choice);

// One split download into the writer's part: Placed, Failed (the part could
// not be written or replaced; a part that could not be written stays, with
// its record, for a later run), Stopped (QuitRequested; part and record stay)
// or TryNextSource with why, the part and its record deleted, for the
// download on one connection to do the work. A line "split <path>: ..." tells
// a split that placed the file.
PartOutcome FetchSplit(HttpSession& fileServer, const ManifestEntry& entry, PartWriter& writer,
                       const SplitChoice& choice);
