#include "update/delta_download.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "base/format.h"
#include "base/log.h"
#include "base/text.h"
#include "core/status_board.h"
#include "net/http_result.h"
#include "net/http_session.h"
#include "net/sha256.h"
#include "platform/fs.h"
#include "update/chunk_index.h"
#include "update/download.h"

namespace {

constexpr size_t kCopyBlock = 1u << 20;
constexpr int kRangeAttempts = 3;
// Candidates looked at per chunk: plenty for real files, and a bound for
// files made of one chunk repeated.
constexpr int kMostCandidates = 16;

using Piece = DeltaPiece;

uint64_t ChunkKey(const ChunkRecord& c, uint8_t digestBytes) {
  uint64_t key = c.length;
  for (uint8_t i = 0; i < digestBytes; ++i) key = key * 1099511628211ull + c.digest[i];
  return key;
}

// Where in the old copy each new chunk is, or -1. A false match of a short
// digest would need two at once.
std::vector<int64_t> FindOldChunks(const ChunkIndex& index, const std::vector<ChunkRecord>& old) {
  const uint8_t width = index.params.digestBytes;
  const std::vector<ChunkRecord>& fresh = index.chunks;
  std::vector<int64_t> oldOffsets(old.size());
  int64_t offset = 0;
  for (size_t j = 0; j < old.size(); ++j) {
    oldOffsets[j] = offset;
    offset += old[j].length;
  }
  std::vector<std::pair<uint64_t, uint32_t>> byKey(old.size());
  for (size_t j = 0; j < old.size(); ++j)
    byKey[j] = {ChunkKey(old[j], width), static_cast<uint32_t>(j)};
  std::sort(byKey.begin(), byKey.end());

  auto same = [&](size_t i, size_t j) { return SameChunk(fresh[i], old[j], width); };
  auto confirmed = [&](size_t i, size_t j) {
    if (!same(i, j)) return false;
    return (i > 0 && j > 0 && same(i - 1, j - 1)) ||
           (i + 1 < fresh.size() && j + 1 < old.size() && same(i + 1, j + 1));
  };
  std::vector<int64_t> found(fresh.size(), -1);
  size_t previous = SIZE_MAX;  // old chunk of the last found one
  for (size_t i = 0; i < fresh.size(); ++i) {
    // The old chunk after the last one found first, so that unchanged stretches
    // stay one copy.
    if (previous != SIZE_MAX && previous + 1 < old.size() && confirmed(i, previous + 1)) {
      previous = previous + 1;
      found[i] = oldOffsets[previous];
      continue;
    }
    uint64_t key = ChunkKey(fresh[i], width);
    auto it = std::lower_bound(byKey.begin(), byKey.end(), std::make_pair(key, uint32_t{0}));
    previous = SIZE_MAX;
    for (int n = 0; it != byKey.end() && it->first == key && n < kMostCandidates; ++it, ++n) {
      if (confirmed(i, it->second)) {
        previous = it->second;
        found[i] = oldOffsets[previous];
        break;
      }
    }
  }
  return found;
}

std::vector<Piece> JoinPieces(const ChunkIndex& index, const std::vector<int64_t>& found) {
  std::vector<Piece> pieces;
  int64_t offset = 0;
  for (size_t i = 0; i < index.chunks.size(); ++i) {
    int64_t length = index.chunks[i].length;
    if (!pieces.empty()) {
      Piece& last = pieces.back();
      bool bothFetched = last.oldOffset < 0 && found[i] < 0;
      bool contiguous = last.oldOffset >= 0 && found[i] == last.oldOffset + last.length;
      if (bothFetched || contiguous) {
        last.length += length;
        offset += length;
        continue;
      }
    }
    pieces.push_back(Piece{offset, length, found[i]});
    offset += length;
  }
  return pieces;
}

// One delta build's state and what it has added to the counters.
class DeltaBuild {
 public:
  DeltaBuild(HttpSession& fileServer, const ManifestEntry& entry, std::atomic<int64_t>& shared,
             DeltaReport* report)
      : fileServer_(fileServer), entry_(entry), shared_(shared), report_(report) {}

  DeltaResult Run(const std::u16string& target, const std::u16string& part, std::u16string* why);

 private:
  DeltaResult Fail(const std::u16string& reason, std::u16string* why) {
    shared_.fetch_sub(added_);
    if (report_->reusedBytes) report_->reusedBytes->fetch_sub(reused_);
    *why = reason;
    return DeltaResult::Fallback;
  }
  void Count(int64_t bytes, bool reused) {
    shared_.fetch_add(bytes);
    added_ += bytes;
    if (reused) {
      reused_ += bytes;
      report_->reused += bytes;
      if (report_->reusedBytes) report_->reusedBytes->fetch_add(bytes);
    }
  }
  // Appends the bytes first to last of the content to the part; a transfer
  // that breaks off goes on from where it stopped, up to three attempts.
  bool Fetch(const std::u16string& contentPath, int64_t first, int64_t last, plat::File& out,
             Sha256Hasher& hasher, std::u16string* problem, bool* deletePart);
  // Copies length bytes of the old copy from oldOffset to the part.
  bool Copy(plat::File& old, int64_t oldOffset, int64_t length, plat::File& out,
            Sha256Hasher& hasher, std::u16string* problem);

  HttpSession& fileServer_;
  const ManifestEntry& entry_;
  std::atomic<int64_t>& shared_;
  DeltaReport* report_;
  int64_t added_ = 0;
  int64_t reused_ = 0;
  std::vector<uint8_t> buffer_;
};

bool DeltaBuild::Copy(plat::File& old, int64_t oldOffset, int64_t length, plat::File& out,
                      Sha256Hasher& hasher, std::u16string* problem) {
  if (buffer_.empty()) buffer_.resize(kCopyBlock);
  if (!old.Seek(oldOffset)) {
    *problem = u"can't read the old file";
    return false;
  }
  while (length > 0) {
    size_t want = static_cast<size_t>(std::min<int64_t>(length, kCopyBlock));
    int64_t got = old.Read(buffer_.data(), want);
    if (got != static_cast<int64_t>(want)) {
      *problem = u"can't read the old file";
      return false;
    }
    size_t written = 0;
    if (!out.Write(buffer_.data(), want, &written) || written != want) {
      *problem = u"can't write the temporary file";
      return false;
    }
    hasher.Feed(buffer_.data(), want);
    Count(got, true);
    length -= got;
    if (QuitRequested.load()) return false;
  }
  return true;
}

bool DeltaBuild::Fetch(const std::u16string& contentPath, int64_t first, int64_t last,
                       plat::File& out, Sha256Hasher& hasher, std::u16string* problem,
                       bool* deletePart) {
  for (int attempt = 1;; ++attempt) {
    const int64_t wanted = last - first + 1;
    int64_t received = 0;
    int result = fileServer_.GetRangeToFile(contentPath, first, last, out, hasher, received, shared_);
    added_ += received;
    report_->fetched += received;
    if (QuitRequested.load()) return false;
    if ((result == 206 || result == kHttpTransportFailure) && received == wanted) {
      problem->clear();  // an earlier attempt's
      return true;
    }
    if (result == 200) {
      *problem = u"the server answered a range request with 200";
      *deletePart = true;
      return false;
    }
    if (result == kHttpStopped) {
      *problem = u"can't write the temporary file";
      return false;
    }
    *problem = FormatWide(u"range request status %d, %lld of %lld bytes", result, received, wanted);
    if (result == 206) {
      *deletePart = received > wanted;  // more than asked for: the part is no prefix any more
      return false;
    }
    if (result != kHttpTransportFailure || attempt == kRangeAttempts) return false;
    // Broken off: what came is a prefix of the run, so the rest is asked for.
    LogWrite(u"delta %s: %s, attempt %d", Utf8ToWide(entry_.path), *problem, attempt);
    first += received;
  }
}

DeltaResult DeltaBuild::Run(const std::u16string& target, const std::u16string& part,
                            std::u16string* why) {
  const std::u16string contentPath = u"/files/" + Utf8ToWide(DigestHex(entry_));
  std::string bytes;
  int status = fileServer_.Get(contentPath + u".chunks", &bytes, ChunkIndexLimit(entry_.size));
  report_->fetched += static_cast<int64_t>(bytes.size());
  if (status != 200) return Fail(FormatWide(u"no chunk index (status %d)", status), why);
  Sha256Hasher indexHasher;
  indexHasher.Feed(bytes.data(), bytes.size());
  if (indexHasher.FinishHex() != ChunksHex(entry_))
    return Fail(u"the chunk index has the wrong digest", why);
  ChunkIndex index;
  if (!ParseChunkIndex(bytes, entry_.size, &index))
    return Fail(u"the chunk index is not in a form this launcher reads", why);
  bytes.clear();
  bytes.shrink_to_fit();

  std::vector<ChunkRecord> oldChunks;
  int64_t oldSize = 0;
  // The old copy's size is looked at again here: it may have grown since.
  if (!ChunkFile(target, index.params, &oldChunks, &oldSize, DeltaMostOldSize(entry_.size)))
    return Fail(u"can't read the old file", why);
  std::vector<Piece> pieces = PlanDeltaPieces(index, oldChunks);
  oldChunks.clear();
  oldChunks.shrink_to_fit();
  if (std::none_of(pieces.begin(), pieces.end(), [](const Piece& p) { return p.oldOffset >= 0; }))
    return Fail(u"the old file has none of its chunks", why);

  std::unique_ptr<Sha256Hasher> hasher;
  int64_t offset = ResumePart(part, entry_.size, hasher);
  plat::File old;
  if (!old.Open(target, plat::OpenMode::ReadShared)) return Fail(u"can't read the old file", why);
  plat::File out;
  if (!OpenPartForWriting(part, offset, out)) return Fail(u"can't write the temporary file", why);
  Count(offset, false);

  bool deletePart = false;
  std::u16string problem;
  for (const Piece& piece : pieces) {
    int64_t end = piece.offset + piece.length;
    if (end <= offset) continue;
    int64_t skip = offset - piece.offset;  // above 0 only in the piece where a resumed part ends
    if (skip < 0) skip = 0;
    if (piece.oldOffset >= 0) {
      if (!Copy(old, piece.oldOffset + skip, piece.length - skip, out, *hasher, &problem)) break;
    } else {
      if (!Fetch(contentPath, piece.offset + skip, end - 1, out, *hasher, &problem, &deletePart))
        break;
    }
    if (QuitRequested.load()) break;
    offset = end;
  }
  out.Close();
  old.Close();
  if (QuitRequested.load()) return DeltaResult::Quit;
  if (problem.empty() && !DigestMatches(entry_, hasher->FinishHex())) {
    problem = u"the built file has the wrong digest";
    deletePart = true;
  }
  if (!problem.empty()) {
    if (deletePart) plat::DeleteFile(part);
    return Fail(problem, why);
  }
  report_->built = true;
  return DeltaResult::Built;
}

}  // namespace

std::vector<DeltaPiece> PlanDeltaPieces(const ChunkIndex& index,
                                        const std::vector<ChunkRecord>& oldChunks) {
  return JoinPieces(index, FindOldChunks(index, oldChunks));
}

bool WantsDeltaBuild(const ManifestEntry& entry, const std::u16string& target) {
  if (!entry.chunks || entry.size <= 0) return false;
  // An old copy that is a link is not read: its bytes are not the game's.
  plat::FileAttributes attributes;
  return plat::QueryAttributes(target, &attributes) && !attributes.directory &&
         !attributes.link && !attributes.special && attributes.links == 1 &&
         attributes.size >= static_cast<uint64_t>(kDeltaLeastOldSize) &&
         attributes.size <= static_cast<uint64_t>(DeltaMostOldSize(entry.size));
}

DeltaResult BuildFromDelta(HttpSession& fileServer, const ManifestEntry& entry,
                           const std::u16string& target, const std::u16string& part,
                           std::atomic<int64_t>& sharedBytes, DeltaReport* report,
                           std::u16string* why) {
  DeltaBuild build(fileServer, entry, sharedBytes, report);
  return build.Run(target, part, why);
}
