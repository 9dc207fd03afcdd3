// Carrying out a delta build's steps (update/delta_plan.h) into the part
// writer, in output order: one executor fetches raw ranges of the content,
// the other compressed chunks of files/<sha256>.zchunks. The old copy's
// stretches join the output through the old copy (update/old_copy.h),
// between the parts of a multipart answer through its stage. Each ends the
// build: Placed once the part holds the listed size and digest and is moved
// into place, Failed when that move fails, Stopped on QuitRequested (the part
// stays for a later run), otherwise TryNextSource with the reason, what the
// build counted taken back.
#pragma once

#include <string>
#include <vector>

#include "platform/fs.h"
#include "update/delta/delta_plan.h"
#include "update/list/manifest.h"
#include "update/parts/part_outcome.h"

class HttpSession;
class OldCopy;
class PartWriter;
struct ChunkIndex;
struct DeltaReport;
struct ZChunkIndex;

// What the session has seen of its link (HttpSession::Seen) as a cost.
LinkCost LinkSeenBy(const HttpSession& session);

// "a whole download is faster (%s to fetch in %s)": why a delta is not begun,
// or not gone on with.
std::u16string WholeIsFasterText(int64_t fetchBytes, int64_t requests);

// What both executors work with.
// The temporary file of a build's compressed chunks, beside the part and
// named like it: "<file>.zchunks.launcher-part".
std::u16string ScratchPath(const std::u16string& part);

struct DeltaBuild {
  HttpSession& session;
  const ManifestEntry& entry;
  std::u16string contentPath;  // "/files/<sha256>"
  std::u16string oldPath;      // the old copy
  OldCopy& old;
  PartWriter& writer;
  DeltaReport& report;         // fetched: every byte received
  // Set by an executor that gave up because the rest is quicker fetched whole
  // (the server took fewer ranges a request than planned for).
  bool wholeIsFaster = false;
};

// The step's pieces before its fetched piece number fetches + 1 (its first
// `fetches` fetched pieces and the copies up to the next): what a shorter
// answer's parts and the old copy give.
DeltaStep FirstFetches(const DeltaStep& step, size_t fetches);

// The raw ranges of the merged pieces, into the part left by an earlier build
// (or download), which goes on from its end, or a fresh one. planned: the
// pieces as PlanDeltaPieces gives them, merged again for one range a request
// once the server answers several with 200 or one range. A transfer that
// breaks off goes on from where it stopped, up to three attempts. The part is
// deleted when its bytes are known to be of no use (a server that ignores
// ranges, a wrong result) and kept otherwise, for the whole download to
// resume.
PartOutcome BuildFromRanges(DeltaBuild& build, const std::vector<DeltaPiece>& planned,
                            std::vector<DeltaPiece> pieces, bool multiRange);

// The compressed chunks' pieces (PlanStoredPieces) into a fresh part: the
// ranges of one request are received into scratch, then restored chunk by
// chunk in order with the copies from the old copy. Anything wrong deletes
// the part and the scratch file.
struct StoredChunks {
  const ChunkIndex& index;
  const ZChunkIndex& zindex;
  const ChunkStarts& starts;
  std::vector<DeltaPiece> pieces;
  std::u16string path;     // "/files/<sha256>.zchunks"
  std::u16string scratch;  // "<target>.zchunks.launcher-part"
  // The chunks are stretches of one deflate stream, files/<sha256>.z at path
  // (update/list/zoffsets.h), rather than a zlib stream each.
  bool oneStream = false;
};
PartOutcome BuildFromStoredChunks(DeltaBuild& build, const StoredChunks& chunks, bool multiRange);

// A fetched run of chunks of one deflate stream from in (the stored bytes of
// chunks [span.first, span.end), in order) into the part: inflated raw,
// primed with the part's last 32 KiB, each chunk checked against its length
// and its digest bytes in the index. False with *problem.
bool RestoreStreamRun(DeltaBuild& build, const StoredChunks& chunks, const ChunkSpan& span,
                      plat::File& in, Error* problem);

// A fresh build from ranges of files/<sha256>.z where the list names its
// chunk offsets ("zoffsets"): true with *outcome when the build ends there
// (placed, failed, stopped, or a whole download is faster); false (logged)
// when the other ways are to be tried.
bool TryCompressedObjectRanges(DeltaBuild& build, const ChunkIndex& index,
                               const std::vector<DeltaPiece>& planned, const LinkCost& link,
                               bool multiRange, PartOutcome* outcome);
