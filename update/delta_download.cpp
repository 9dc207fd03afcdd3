#include "update/delta_download.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "base/counted.h"
#include "base/format.h"
#include "base/log.h"
#include "base/text.h"
#include "core/status_board.h"
#include "net/http_result.h"
#include "net/http_session.h"
#include "net/request_log.h"
#include "net/sha256.h"
#include "platform/fs.h"
#include "update/chunk_index.h"
#include "update/download.h"
#include "update/game_paths.h"
#include "update/part_content.h"
#include "update/zchunk_index.h"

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

// The fetched pieces from index on that one request asks for: up to
// kMostRangesPerRequest of them, the first from cursor (a resumed part may end
// inside it). Their indexes go to *pieceIndexes.
std::vector<RangeSpan> NextBatch(const std::vector<Piece>& pieces, size_t index, int64_t cursor,
                                 size_t most, std::vector<size_t>* pieceIndexes) {
  std::vector<RangeSpan> ranges;
  pieceIndexes->clear();
  for (size_t i = index; i < pieces.size() && ranges.size() < most; ++i) {
    const Piece& piece = pieces[i];
    if (piece.oldOffset >= 0) continue;
    ranges.push_back({std::max(piece.offset, cursor), piece.offset + piece.length - 1});
    pieceIndexes->push_back(i);
  }
  return ranges;
}

// The first piece that ends after offset.
size_t PieceAt(const std::vector<Piece>& pieces, int64_t offset) {
  return static_cast<size_t>(
      std::upper_bound(pieces.begin(), pieces.end(), offset,
                       [](int64_t at, const Piece& p) { return at < p.offset + p.length; }) -
      pieces.begin());
}

// Compressed chunks of one request are received into a file beside the part
// before they are restored: at most this many bytes a request.
constexpr int64_t kMostStoredBatch = 16 << 20;

// The missing runs as stretches of the .zchunks object: stored bytes
// [stored.offset, stored.end()) hold the chunks firstChunk to endChunk - 1.
struct StoredRun {
  ByteRange stored;
  size_t firstChunk = 0;
  size_t endChunk = 0;
};

// Where each chunk starts, in the content and in the .zchunks object; one
// more entry than chunks, the ends.
struct ChunkStarts {
  std::vector<int64_t> content;
  std::vector<int64_t> stored;
};

ChunkStarts StartsOf(const ChunkIndex& index, const ZChunkIndex& zindex) {
  ChunkStarts starts;
  starts.content.reserve(index.chunks.size() + 1);
  starts.stored.reserve(index.chunks.size() + 1);
  int64_t content = 0, stored = 0;
  for (size_t i = 0; i < index.chunks.size(); ++i) {
    starts.content.push_back(content);
    starts.stored.push_back(stored);
    content += index.chunks[i].length;
    stored += zindex.chunks[i].length;
  }
  starts.content.push_back(content);
  starts.stored.push_back(stored);
  return starts;
}

size_t ChunkStartingAt(const std::vector<int64_t>& starts, int64_t offset) {
  return static_cast<size_t>(std::lower_bound(starts.begin(), starts.end(), offset) -
                             starts.begin());
}

// The fetched pieces (which begin and end on chunks) as stored runs, merged
// by the link's cost and cut so that none holds more than kMostStoredBatch
// bytes (a chunk at least).
std::vector<StoredRun> PlanStoredRuns(const std::vector<DeltaPiece>& pieces,
                                      const ChunkStarts& starts, const LinkCost& link,
                                      int rangesPerRequest) {
  std::vector<ByteRange> wanted;
  for (const DeltaPiece& piece : pieces) {
    if (piece.oldOffset >= 0) continue;
    const size_t first = ChunkStartingAt(starts.content, piece.offset);
    const size_t end = ChunkStartingAt(starts.content, piece.offset + piece.length);
    wanted.push_back({starts.stored[first], starts.stored[end] - starts.stored[first]});
  }
  std::vector<StoredRun> runs;
  for (const ByteRange& range : MergeRanges(wanted, link, rangesPerRequest)) {
    const size_t end = ChunkStartingAt(starts.stored, range.end());
    size_t first = ChunkStartingAt(starts.stored, range.offset);
    while (first < end) {
      size_t last = first + 1;
      while (last < end && starts.stored[last + 1] - starts.stored[first] <= kMostStoredBatch) ++last;
      runs.push_back({{starts.stored[first], starts.stored[last] - starts.stored[first]}, first, last});
      first = last;
    }
  }
  return runs;
}

using Put = std::function<bool(const uint8_t*, size_t)>;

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
  LinkCost Link() const {
    const HttpSession::LinkSeen& seen = fileServer_.Seen();
    return MeasuredLink(seen.leastAnswerSeconds, seen.bodyBytes, seen.bodySeconds);
  }
  // Appends the bytes first to last of the content to the part; a transfer
  // that breaks off goes on from where it stopped, up to three attempts.
  bool Fetch(int64_t first, int64_t last, std::u16string* problem, bool* deletePart);
  enum class BatchEnd { Done, OneAtATime, Again, Failed };
  // Fetches the ranges in one request, the copies between them (pieces
  // between pieceIndexes) written before each part; cursor_ follows what is
  // in the part.
  BatchEnd FetchBatch(const std::vector<RangeSpan>& ranges, const std::vector<size_t>& pieceIndexes,
                      std::u16string* problem, bool* deletePart);
  // Copies length bytes of the old copy from oldOffset through put.
  bool Copy(int64_t oldOffset, int64_t length, const Put& put, std::u16string* problem);
  bool Build(std::u16string* problem, bool* deletePart);

  // The compressed chunks' index, when the list names one and its digest
  // holds; false (with *problem) otherwise.
  bool FetchZIndex(const ChunkIndex& index, ZChunkIndex* zindex, std::u16string* problem);
  // Builds the part from the old copy and the compressed chunks of the runs.
  // False with *problem when the compressed path does not work out (the part
  // is then removed) or on quitting.
  bool BuildCompressed(const ChunkIndex& index, const ChunkStarts& starts,
                       const ZChunkIndex& zindex, const std::vector<StoredRun>& runs,
                       const std::u16string& part, const std::u16string& scratch,
                       std::u16string* problem);
  // Fetches runs[first, end) into the scratch file; false with *problem, or
  // with *oneAtATime when a server does not answer several ranges at once.
  bool FetchStored(const std::vector<StoredRun>& runs, size_t first, size_t end,
                   const std::u16string& scratch, std::u16string* problem, bool* oneAtATime);
  // Takes back what a build added to the counters, as if it had not begun.
  void Undo() {
    shared_.fetch_sub(added_);
    if (report_->reusedBytes) report_->reusedBytes->fetch_sub(reused_);
    report_->reused -= reused_;
    added_ = 0;
    reused_ = 0;
  }

  HttpSession& fileServer_;
  const ManifestEntry& entry_;
  std::atomic<int64_t>& shared_;
  DeltaReport* report_;
  int64_t added_ = 0;
  int64_t reused_ = 0;
  std::vector<uint8_t> buffer_;
  std::u16string contentPath_;
  std::u16string storedPath_;   // the .zchunks object
  std::u16string target_;       // the old copy
  std::vector<Piece> planned_;  // as PlanDeltaPieces gives them
  std::vector<Piece> pieces_;   // merged for the way ranges are asked for
  plat::File old_;
  plat::File out_;
  std::unique_ptr<Sha256Hasher> hasher_;
  int64_t cursor_ = 0;          // bytes of the content in the part
  bool multiRange_ = true;
  int breaks_ = 0;              // requests for several ranges that broke off
};

bool DeltaBuild::Copy(int64_t oldOffset, int64_t length, const Put& put, std::u16string* problem) {
  if (buffer_.empty()) buffer_.resize(kCopyBlock);
  if (!old_.Seek(oldOffset)) {
    *problem = u"can't read the old file";
    return false;
  }
  while (length > 0) {
    size_t want = static_cast<size_t>(std::min<int64_t>(length, kCopyBlock));
    int64_t got = old_.Read(buffer_.data(), want);
    if (got != static_cast<int64_t>(want)) {
      *problem = u"can't read the old file";
      return false;
    }
    if (!put(buffer_.data(), want)) {
      *problem = u"can't write the temporary file";
      return false;
    }
    Count(got, true);
    cursor_ += got;
    length -= got;
    if (QuitRequested.load()) return false;
  }
  return true;
}

bool DeltaBuild::Fetch(int64_t first, int64_t last, std::u16string* problem, bool* deletePart) {
  for (int attempt = 1;; ++attempt) {
    const int64_t wanted = last - first + 1;
    int64_t received = 0;
    int result = GetRangesToFile(fileServer_, {.path = contentPath_, .ranges = {{first, last}}},
                                 {&out_, hasher_.get(), &received, &shared_});
    added_ += received;
    report_->fetched += received;
    cursor_ += received;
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
    *problem = FormatWide(u"range request status %d, %lld of %s", result, received,
                          CountedWide(wanted, u"byte", u"bytes"));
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

DeltaBuild::BatchEnd DeltaBuild::FetchBatch(const std::vector<RangeSpan>& ranges,
                                            const std::vector<size_t>& pieceIndexes,
                                            std::u16string* problem, bool* deletePart) {
  int64_t received = 0;
  int64_t partStart = cursor_;      // where the part begun last starts in the content
  int64_t receivedAtStart = 0;      // what had come when it began
  bool copied = true;
  auto beforePart = [&](size_t part, const Put& put) {
    if (part > 0) {
      cursor_ = ranges[part - 1].last + 1;
      for (size_t i = pieceIndexes[part - 1] + 1; i < pieceIndexes[part]; ++i) {
        const Piece& between = pieces_[i];
        if (!Copy(between.oldOffset, between.length, put, problem)) {
          copied = false;
          return false;
        }
      }
    }
    partStart = ranges[part].first;
    receivedAtStart = received;
    return true;
  };
  const int result = GetRangesToFile(fileServer_, {.path = contentPath_, .ranges = ranges},
                                     {&out_, hasher_.get(), &received, &shared_}, beforePart);
  added_ += received;
  report_->fetched += received;
  cursor_ = partStart + (received - receivedAtStart);
  if (QuitRequested.load() || !copied) return BatchEnd::Failed;
  const std::u16string path = Utf8ToWide(entry_.path);
  int64_t wanted = 0;
  for (const RangeSpan& range : ranges) wanted += range.last - range.first + 1;
  if (result == 206 && received == wanted) return BatchEnd::Done;
  if (result == 200 || result == kHttpOneRange) {
    LogWrite(u"delta %s: the server answers several ranges in one request with %s; asking for "
             u"one range at a time",
             path, result == 200 ? u"the whole file" : u"one range");
    return BatchEnd::OneAtATime;
  }
  if (result == kHttpBadParts) {
    LogWrite(u"delta %s: %s; asking for one range at a time", path, fileServer_.LastFailure());
    return BatchEnd::OneAtATime;
  }
  if (result == kHttpStopped) {
    *problem = u"can't write the temporary file";
    return BatchEnd::Failed;
  }
  *problem = FormatWide(u"range request status %d, %lld of %s", result, received,
                        CountedWide(wanted, u"byte", u"bytes"));
  if (result != kHttpTransportFailure) {
    *deletePart = result == 206;  // a 206 of other bytes than asked: the part is no prefix
    return BatchEnd::Failed;
  }
  if (++breaks_ >= kRangeAttempts) return BatchEnd::Failed;
  LogRequestFailure(fileServer_);
  LogWrite(u"delta %s: %s, attempt %d", path, *problem, breaks_);
  return BatchEnd::Again;
}

bool DeltaBuild::Build(std::u16string* problem, bool* deletePart) {
  const Put write = [this](const uint8_t* data, size_t size) {
    size_t written = 0;
    if (!out_.Write(data, size, &written) || written != size) return false;
    hasher_->Feed(data, size);
    return true;
  };
  size_t index = PieceAt(pieces_, cursor_);
  std::vector<size_t> pieceIndexes;
  while (index < pieces_.size()) {
    const Piece& piece = pieces_[index];
    const int64_t end = piece.offset + piece.length;
    const int64_t skip = cursor_ - piece.offset;  // above 0 only where a resumed part ends
    if (piece.oldOffset >= 0) {
      if (!Copy(piece.oldOffset + skip, piece.length - skip, write, problem)) return false;
      ++index;
      continue;
    }
    const std::vector<RangeSpan> ranges = NextBatch(
        pieces_, index, cursor_, multiRange_ ? kMostRangesPerRequest : 1, &pieceIndexes);
    if (ranges.size() < 2) {
      if (!Fetch(piece.offset + skip, end - 1, problem, deletePart)) return false;
      ++index;
      continue;
    }
    switch (FetchBatch(ranges, pieceIndexes, problem, deletePart)) {
      case BatchEnd::Done:
        index = pieceIndexes.back() + 1;
        continue;
      case BatchEnd::OneAtATime:
        multiRange_ = false;
        pieces_ = MergeDeltaPieces(planned_, Link(), 1);
        break;
      case BatchEnd::Again: break;
      case BatchEnd::Failed: return false;
    }
    problem->clear();
    index = PieceAt(pieces_, cursor_);
  }
  return true;
}

bool DeltaBuild::FetchZIndex(const ChunkIndex& index, ZChunkIndex* zindex,
                             std::u16string* problem) {
  std::string bytes;
  const int status = GetToMemory(fileServer_, {.path = contentPath_ + u".zindex"}, &bytes,
                                 ZChunkIndexLimit(index.chunks.size()));
  report_->fetched += static_cast<int64_t>(bytes.size());
  if (status != 200) {
    *problem = FormatWide(u"no index (status %d)", status);
    return false;
  }
  Sha256Hasher hasher;
  hasher.Feed(bytes.data(), bytes.size());
  if (hasher.FinishHex() != ZChunksHex(entry_)) {
    *problem = u"the index has the wrong digest";
    return false;
  }
  if (!ParseZChunkIndex(bytes, index, zindex)) {
    *problem = u"the index does not fit the chunk index";
    return false;
  }
  return true;
}

bool DeltaBuild::FetchStored(const std::vector<StoredRun>& runs, size_t first, size_t end,
                             const std::u16string& scratch, std::u16string* problem,
                             bool* oneAtATime) {
  *oneAtATime = false;
  std::vector<RangeSpan> ranges;
  int64_t wanted = 0;
  for (size_t i = first; i < end; ++i) {
    ranges.push_back({runs[i].stored.offset, runs[i].stored.end() - 1});
    wanted += runs[i].stored.length;
  }
  for (int attempt = 1;; ++attempt) {
    plat::File file;
    if (!file.Open(scratch, plat::OpenMode::WriteTruncate)) {
      *problem = u"can't write the temporary file";
      return false;
    }
    Sha256Hasher unused;  // the restored chunks are hashed, not their stored form
    int64_t received = 0;
    const int result = GetRangesToFile(fileServer_, {.path = storedPath_, .ranges = ranges},
                                       {&file, &unused, &received, &shared_});
    file.Close();
    // Progress counts the restored bytes once they are in the part.
    shared_.fetch_sub(received);
    report_->fetched += received;
    if (QuitRequested.load()) return false;
    if (result == 206 && received == wanted) return true;
    if (result == kHttpStopped) {
      *problem = u"can't write the temporary file";
      return false;
    }
    if (ranges.size() > 1 && (result == 200 || result == kHttpOneRange)) {
      // Asked again one range at a time, like the raw ranges.
      LogWrite(u"delta %s: the server answers several ranges in one request with %s; asking "
               u"for one range at a time",
               Utf8ToWide(entry_.path), result == 200 ? u"the whole file" : u"one range");
      multiRange_ = false;
      *oneAtATime = true;
      return false;
    }
    if (result == 200 || result == kHttpOneRange || result == kHttpBadParts) {
      *problem = result == 200 ? u"the server answered a range request with 200"
                               : u"the server did not answer the ranges asked for";
      return false;
    }
    *problem = FormatWide(u"range request status %d, %lld of %s", result, received,
                          CountedWide(wanted, u"byte", u"bytes"));
    if (result != kHttpTransportFailure || attempt == kRangeAttempts) return false;
    LogWrite(u"delta %s: %s, attempt %d", Utf8ToWide(entry_.path), *problem, attempt);
  }
}

bool DeltaBuild::BuildCompressed(const ChunkIndex& index, const ChunkStarts& starts,
                                 const ZChunkIndex& zindex, const std::vector<StoredRun>& runs,
                                 const std::u16string& part, const std::u16string& scratch,
                                 std::u16string* problem) {
  const Put write = [this](const uint8_t* data, size_t size) {
    size_t written = 0;
    if (!out_.Write(data, size, &written) || written != size) return false;
    hasher_->Feed(data, size);
    return true;
  };
  hasher_ = std::make_unique<Sha256Hasher>();
  RecordPartContent(part, entry_);
  if (!old_.Open(target_, plat::OpenMode::ReadShared)) {
    *problem = u"can't read the old file";
    return false;
  }
  if (!OpenPartForWriting(part, 0, out_)) {
    *problem = u"can't write the temporary file";
    return false;
  }
  cursor_ = 0;
  std::vector<uint8_t> stored;
  std::string chunk;
  size_t piece = 0;
  bool ok = true;
  for (size_t first = 0; ok && first < runs.size();) {
    const size_t most = multiRange_ ? kMostRangesPerRequest : 1;
    size_t end = first + 1;
    int64_t batch = runs[first].stored.length;
    while (end < runs.size() && end - first < most && batch + runs[end].stored.length <= kMostStoredBatch)
      batch += runs[end++].stored.length;
    bool oneAtATime = false;
    if (!FetchStored(runs, first, end, scratch, problem, &oneAtATime)) {
      if (oneAtATime) continue;
      ok = false;
      break;
    }
    plat::File in;
    if (!in.Open(scratch, plat::OpenMode::ReadSequential)) {
      *problem = u"can't read the temporary file";
      ok = false;
      break;
    }
    for (size_t r = first; ok && r < end; ++r) {
      const int64_t runStart = starts.content[runs[r].firstChunk];
      // The old copy's pieces before the run.
      for (; ok && piece < planned_.size() && planned_[piece].offset < runStart; ++piece) {
        const Piece& p = planned_[piece];
        if (p.oldOffset >= 0) ok = Copy(p.oldOffset, p.length, write, problem);
      }
      for (size_t c = runs[r].firstChunk; ok && c < runs[r].endChunk; ++c) {
        stored.resize(zindex.chunks[c].length);
        chunk.clear();
        if (in.Read(stored.data(), stored.size()) != static_cast<int64_t>(stored.size())) {
          *problem = u"can't read the temporary file";
          ok = false;
        } else if (!RestoreChunk(stored.data(), stored.size(), zindex.chunks[c],
                                 index.chunks[c].length, &chunk)) {
          *problem = FormatWide(u"chunk %zu does not restore to its %s", c + 1,
                                CountedWide(index.chunks[c].length, u"byte", u"bytes"));
          ok = false;
        } else if (!write(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size())) {
          *problem = u"can't write the temporary file";
          ok = false;
        } else {
          Count(static_cast<int64_t>(chunk.size()), false);
          cursor_ += static_cast<int64_t>(chunk.size());
        }
      }
      // The pieces the run covers (gaps fetched along with it included).
      const int64_t runEnd = starts.content[runs[r].endChunk];
      while (piece < planned_.size() && planned_[piece].offset < runEnd) ++piece;
    }
    in.Close();
    first = end;
  }
  for (; ok && piece < planned_.size(); ++piece) {
    const Piece& p = planned_[piece];
    if (p.oldOffset >= 0) ok = Copy(p.oldOffset, p.length, write, problem);
  }
  out_.Close();
  old_.Close();
  plat::DeleteFile(scratch);
  if (QuitRequested.load()) return false;
  if (ok && !DigestMatches(entry_, hasher_->FinishHex())) {
    *problem = u"the built file has the wrong digest";
    ok = false;
  }
  if (!ok) plat::DeleteFile(part);
  return ok;
}

DeltaResult DeltaBuild::Run(const std::u16string& target, const std::u16string& part,
                            std::u16string* why) {
  contentPath_ = u"/files/" + Utf8ToWide(DigestHex(entry_));
  std::string bytes;
  int status = GetToMemory(fileServer_, {.path = contentPath_ + u".chunks"}, &bytes,
                           ChunkIndexLimit(entry_.size));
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
  planned_ = PlanDeltaPieces(index, oldChunks);
  oldChunks.clear();
  oldChunks.shrink_to_fit();
  if (std::none_of(planned_.begin(), planned_.end(), [](const Piece& p) { return p.oldOffset >= 0; }))
    return Fail(u"the old file has none of its chunks", why);

  // A server known not to answer several ranges at once is asked one at a time.
  multiRange_ = !fileServer_.MultiRangeRefused();
  const LinkCost link = Link();
  pieces_ = MergeDeltaPieces(planned_, link, multiRange_ ? kMostRangesPerRequest : 1);
  plat::FileAttributes partAttributes;
  const bool fresh = !plat::QueryAttributes(part, &partAttributes);
  // A fresh build takes the missing chunks compressed where the store has
  // them; anything wrong on that way leaves the raw ranges.
  if (fresh && entry_.zchunks) {
    target_ = target;
    storedPath_ = contentPath_ + u".zchunks";
    ZChunkIndex zindex;
    std::u16string problem;
    if (FetchZIndex(index, &zindex, &problem)) {
      const ChunkStarts starts = StartsOf(index, zindex);
      const int most = multiRange_ ? static_cast<int>(kMostRangesPerRequest) : 1;
      const std::vector<StoredRun> runs = PlanStoredRuns(planned_, starts, link, most);
      int64_t fetchBytes = 0;
      for (const StoredRun& run : runs) fetchBytes += run.stored.length;
      const int64_t requests = (static_cast<int64_t>(runs.size()) + most - 1) / most;
      const int64_t whole = entry_.compressed > 0 ? entry_.compressed : entry_.size;
      if (WholeIsFaster(fetchBytes, requests, 1, whole, link)) {
        return Fail(FormatWide(u"a whole download is faster (%s to fetch in %s)",
                               FormatSize(fetchBytes),
                               CountedWide(requests, u"request", u"requests")),
                    why);
      }
      // Beside the part, named like it: "<file>.zchunks.launcher-part".
      const std::u16string suffix = kPartSuffix;
      const bool partNamed = part.size() > suffix.size() &&
                             part.compare(part.size() - suffix.size(), suffix.size(), suffix) == 0;
      const std::u16string scratch =
          (partNamed ? part.substr(0, part.size() - suffix.size()) : part) + u".zchunks" + suffix;
      if (BuildCompressed(index, starts, zindex, runs, part, scratch, &problem)) {
        report_->built = true;
        return DeltaResult::Built;
      }
      if (QuitRequested.load()) return DeltaResult::Quit;
      Undo();
    }
    LogWrite(u"delta %s: compressed chunks: %s; fetching raw ranges", Utf8ToWide(entry_.path),
             problem);
    multiRange_ = !fileServer_.MultiRangeRefused();
    pieces_ = MergeDeltaPieces(planned_, link, multiRange_ ? kMostRangesPerRequest : 1);
  }
  if (fresh) {
    int64_t fetchBytes = 0;
    for (const Piece& p : pieces_) fetchBytes += p.oldOffset < 0 ? p.length : 0;
    const int64_t requests = DeltaRequests(pieces_, multiRange_);
    const int64_t whole = entry_.compressed > 0 ? entry_.compressed : entry_.size;
    if (WholeIsFaster(fetchBytes, requests, 1, whole, link)) {
      return Fail(FormatWide(u"a whole download is faster (%s to fetch in %s)",
                             FormatSize(fetchBytes),
                             CountedWide(requests, u"request", u"requests")),
                  why);
    }
  }

  int64_t offset = ResumePart(part, entry_.size, hasher_);
  if (offset == 0) RecordPartContent(part, entry_);
  if (!old_.Open(target, plat::OpenMode::ReadShared)) return Fail(u"can't read the old file", why);
  if (!OpenPartForWriting(part, offset, out_)) return Fail(u"can't write the temporary file", why);
  Count(offset, false);
  cursor_ = offset;

  bool deletePart = false;
  std::u16string problem;
  Build(&problem, &deletePart);
  out_.Close();
  old_.Close();
  if (QuitRequested.load()) return DeltaResult::Quit;
  if (problem.empty() && !DigestMatches(entry_, hasher_->FinishHex())) {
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

std::vector<DeltaPiece> MergeDeltaPieces(const std::vector<DeltaPiece>& pieces,
                                         const LinkCost& link, int rangesPerRequest) {
  std::vector<ByteRange> wanted;
  for (const DeltaPiece& piece : pieces) {
    if (piece.oldOffset < 0) wanted.push_back({piece.offset, piece.length});
  }
  const std::vector<ByteRange> merged = MergeRanges(wanted, link, rangesPerRequest);
  std::vector<DeltaPiece> out;
  size_t range = 0;
  for (const DeltaPiece& piece : pieces) {
    while (range < merged.size() && merged[range].end() <= piece.offset) ++range;
    const bool fetched = range < merged.size() && merged[range].offset <= piece.offset;
    if (!fetched) {
      out.push_back(piece);
      continue;
    }
    // Merged ranges begin and end with fetched pieces, so a piece lies
    // wholly inside one or outside all.
    if (!out.empty() && out.back().oldOffset < 0 && out.back().offset + out.back().length == piece.offset) {
      out.back().length += piece.length;
    } else {
      out.push_back(DeltaPiece{piece.offset, piece.length, -1});
    }
  }
  return out;
}

int64_t DeltaRequests(const std::vector<DeltaPiece>& pieces, bool multiRange) {
  int64_t fetched = 0;
  for (const DeltaPiece& piece : pieces) fetched += piece.oldOffset < 0 ? 1 : 0;
  if (!multiRange) return fetched;
  const int64_t most = static_cast<int64_t>(kMostRangesPerRequest);
  return (fetched + most - 1) / most;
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
