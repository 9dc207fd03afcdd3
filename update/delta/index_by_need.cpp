/*
 * Builds a file's chunk index from a small top level, the groups of records that the old copy also
 * yields, and ranges of the stored index for the rest. FetchIndexByNeed leads: it fetches the top
 * level, cuts the old copy with the same parameters, matches groups by key, fetches the missing
 * ones and joins all in index order. Offsets into the index are never stored but summed from the
 * group sizes, so planning and assembly must walk the groups alike. Most failures end in
 * FetchWhole, which asks the caller for the complete index instead.
 */
#include "update/delta/index_by_need.h"

#include <cstring>
#include <map>
#include <utility>

#include "base/format.h"
#include "base/log.h"
#include "base/text.h"
#include "net/body_chains.h"
#include "net/http_session.h"
#include "net/multipart_ranges.h"
#include "net/sha256.h"
#include "update/delta/delta_download.h"
#include "update/delta/delta_executor.h"
#include "update/delta/listed_object.h"
#include "update/fetch/range_answer.h"
#include "update/list/chunk_index.h"
#include "update/list/chunk_top.h"
#include "update/list/manifest.h"

namespace {

// About four bytes a record of about 4 KiB of content, and two of its stored
// length where the store has compressed chunks.
constexpr int64_t kContentBytesPerIndexByte = 1024;
constexpr int64_t kContentBytesPerZIndexByte = 2048;
// The top level is about a tenth of its index.
constexpr int64_t kIndexBytesPerTopByte = 10;

std::string DigestOf(const std::string& bytes) {
  Sha256Hasher hasher;
  hasher.Feed(bytes.data(), bytes.size());
  return hasher.FinishHex();
}

// Group digests are cut short, so the chunk count and byte length join the key, and groups that
// differ in either can't match. The numbers go in as they lie in memory, which is enough for a key
// that is compared within this process and not stored.
std::string GroupKey(const ChunkGroup& group, uint8_t digestBytes) {
  std::string key(reinterpret_cast<const char*>(group.digest), digestBytes);
  key.append(reinterpret_cast<const char*>(&group.chunks), sizeof group.chunks);
  key.append(reinterpret_cast<const char*>(&group.bytes), sizeof group.bytes);
  return key;
}

// GET of closed ranges into memory, appended to *body; several in one
// request as multipart/byteranges. Results as GetRangesToFile's.
int GetRangesToMemory(HttpSession& session, const HttpRequest& request, std::string* body) {
  const size_t wanted = static_cast<size_t>(RangesLength(request.ranges));
  MemorySink sink(body, wanted);
  const FileRules rules{.takesWhole = false, .rateLimit = session.rateLimit, .stall = session.stall};
  // A single range comes back as a plain body, while several come wrapped in multipart, with a
  // header before each part. That is why the second way needs a parser before the sink and a body
  // limit above the sum of the ranges.
  if (request.ranges.size() < 2) {
    FileChainFront front(sink, rules);
    return session.Send(request, front.First());
  }
  MultipartBody parts(sink, request.ranges);
  FileRules multipart = rules;
  multipart.bodyLimit = MultipartBodyLimit(request.ranges);
  FileChainFront front(parts, multipart);
  return session.Send(request, front.First());
}

bool FetchTop(DeltaBuild& b, ChunkTop* top, std::u16string* problem) {
  std::string bytes;
  const int fault =
      FetchListedObject(b, u".ctop", ChunkTopLimit(b.entry.size), ChunkTopHex(b.entry), &bytes);
  if (fault != 0) {
    *problem = fault == kWrongDigest ? std::u16string(u"the top level has the wrong digest")
                                     : FormatWide(u"no top level (status %d)", fault);
    return false;
  }
  if (!ParseChunkTop(bytes, b.entry.size, top)) {
    *problem = u"the top level is not in a form this launcher reads";
    return false;
  }
  return true;
}

// The index's ranges that hold the groups the old copy lacks, merged for the
// link.
std::vector<ByteRange> MissingRanges(const ChunkTop& top, const GroupMatch& match,
                                     const LinkCost& link, int rangesPerRequest) {
  std::vector<ByteRange> wanted;
  // The first group follows the index's header, and each later one follows the group before it.
  // With groups of 100, 200 and 50 bytes, of which the second is in the old copy, the ranges begin
  // 0 and 300 bytes after the header.
  int64_t offset = static_cast<int64_t>(kChunkIndexHeaderBytes);
  for (size_t g = 0; g < top.groups.size(); ++g) {
    if (match.oldGroup[g] < 0) wanted.push_back({offset, top.groups[g].bytes});
    offset += top.groups[g].bytes;
  }
  // Merging may bridge a short gap, so a range can also carry groups that the old copy has;
  // AssembleIndex steps over those bytes.
  return MergeRanges(wanted, link, rangesPerRequest);
}

}  // namespace

// The ranges' bytes are appended in order with nothing between them, which AssembleIndex relies
// on. most must be at least 1, or the loop would not advance. No ranges means no request and true.
bool FetchRangesToMemory(DeltaBuild& b, const std::u16string& path,
                         const std::vector<ByteRange>& ranges, size_t most, std::string* bytes,
                         std::u16string* problem) {
  // Five ranges with most at 2 go out as three requests, of 2, 2 and 1. The first incomplete
  // answer ends the loop without another attempt.
  for (size_t first = 0; first < ranges.size(); first += most) {
    std::vector<RangeSpan> spans;
    for (size_t r = first; r < ranges.size() && r < first + most; ++r)
      spans.push_back({ranges[r].offset, ranges[r].end() - 1});
    // The string already holds what earlier requests brought, so this answer's share is the growth
    // from here.
    const size_t before = bytes->size();
    const int result =
        GetRangesToMemory(b.session, {.path = path, .ranges = spans}, bytes);
    const int64_t received = static_cast<int64_t>(bytes->size() - before);
    b.report.fetched += received;
    const RangeAnswer answer = ReadRangeAnswer(result, received, RangesLength(spans));
    if (answer != RangeAnswer::Complete) {
      *problem = answer == RangeAnswer::Whole || answer == RangeAnswer::OneRange
                     ? std::u16string(u"the server does not answer its ranges")
                     : RangeStatusText(result, received, RangesLength(spans));
      return false;
    }
  }
  return true;
}

namespace {

// The whole index from the top level's header, the old copy's groups and the
// fetched ranges (which hold the missing groups in order); false with
// *problem when a fetched group has not its digest.
bool AssembleIndex(const ChunkTop& top, const GroupMatch& match,
                   const std::vector<std::string>& oldGroupBytes,
                   const std::vector<ByteRange>& ranges, const std::string& fetched,
                   std::string* index, std::u16string* problem) {
  *index = top.indexHeader;
  // Must start and advance as in MissingRanges, over copied groups too, or the offsets would no
  // longer fall inside the fetched ranges.
  int64_t offset = static_cast<int64_t>(kChunkIndexHeaderBytes);
  size_t range = 0;
  int64_t rangeStart = 0;  // where ranges[range] begins in fetched
  for (size_t g = 0; g < top.groups.size(); ++g) {
    const ChunkGroup& group = top.groups[g];
    if (match.oldGroup[g] >= 0) {
      *index += oldGroupBytes[static_cast<size_t>(match.oldGroup[g])];
    } else {
      while (ranges[range].end() <= offset) rangeStart += ranges[range++].length;
      // Turns an offset in the index into one in fetched. With ranges of 50 bytes at 100 and 80
      // bytes at 300, a group at 320 has rangeStart 50 and is read from 50 + 320 - 300 = 70.
      const std::string bytes =
          fetched.substr(static_cast<size_t>(rangeStart + offset - ranges[range].offset), group.bytes);
      uint8_t digest[kMostGroupDigestBytes];
      GroupDigest(bytes, top.rule.digestBytes, digest);
      // Copied groups were matched by this same digest, so the check is needed for fetched ones
      // alone. It names the bad group, which the digest of the whole index could not.
      if (std::memcmp(digest, group.digest, top.rule.digestBytes) != 0) {
        *problem = FormatWide(u"group %d has the wrong digest", static_cast<int>(g + 1));
        return false;
      }
      *index += bytes;
    }
    offset += group.bytes;
  }
  return true;
}

}  // namespace

LinkCost IndexLink(const HttpSession& session) {
  LinkCost link = LinkSeenBy(session);
  const int64_t limit = session.rateLimit ? session.rateLimit->BytesPerSecond() : 0;
  // A limit above the speed seen changes nothing, and 0 counts as no limit. Without the cap, a
  // throttled session would make bytes look cheaper than they are against requests.
  if (limit > 0 && limit < link.bytesPerSecond) link.bytesPerSecond = static_cast<double>(limit);
  return link;
}

bool WantsIndexByNeed(const ManifestEntry& entry, const LinkCost& link) {
  if (!entry.chunktop) return false;
  // With compressed chunks the .zindex is fetched too, whole or by need, a
  // request either way.
  const int64_t whole = entry.size / kContentBytesPerIndexByte +
                        (entry.zchunks ? entry.size / kContentBytesPerZIndexByte : 0);
  // An estimate made before anything is fetched: one request for all against two for a tenth. For
  // 1 GiB with compressed chunks, that is 1572864 bytes against 157286. FetchIndexByNeed weighs
  // the real ranges later.
  return FetchCost(whole, 1, 1, link) > FetchCost(whole / kIndexBytesPerTopByte, 2, 1, link);
}

GroupMatch MatchGroups(const ChunkTop& top, const std::vector<ChunkRecord>& oldChunks,
                       std::vector<std::string>* oldGroupBytes) {
  // The old chunks are grouped by the top level's own rule, since groups formed otherwise would
  // not compare. The bytes of each old group are kept under its number, ready to be copied into
  // the index.
  const std::vector<ChunkGroup> oldGroups =
      FormGroups(oldChunks, top.params.digestBytes, top.rule, oldGroupBytes);
  // When old groups share a key, emplace keeps the first. Several new groups may point to the same
  // old one, as repeated content does.
  std::map<std::string, int64_t> byKey;
  for (size_t g = 0; g < oldGroups.size(); ++g)
    byKey.emplace(GroupKey(oldGroups[g], top.rule.digestBytes), static_cast<int64_t>(g));
  GroupMatch match;
  match.oldGroup.reserve(top.groups.size());
  for (const ChunkGroup& group : top.groups) {
    auto found = byKey.find(GroupKey(group, top.rule.digestBytes));
    match.oldGroup.push_back(found == byKey.end() ? -1 : found->second);
  }
  return match;
}

// *oldChunks and *cutWith are filled once the old copy is cut, so they can be set even when
// FetchWhole is returned; *topOut is set only with Built.
IndexByNeed FetchIndexByNeed(DeltaBuild& b, ChunkIndex* index,
                             std::vector<ChunkRecord>* oldChunks, ChunkParams* cutWith,
                             ChunkTop* topOut) {
  const std::u16string path = Utf8ToWide(b.entry.path);
  const auto whole = [&](const std::u16string& why) {
    LogWrite(u"delta %s: chunk index by need: %s; fetching it whole", path, why);
    return IndexByNeed::FetchWhole;
  };
  ChunkTop top;
  std::u16string problem;
  if (!FetchTop(b, &top, &problem)) return whole(problem);
  int64_t oldSize = 0;
  // The old copy must be cut with the parameters the new file was cut with, or equal content would
  // give different chunks and no group would match.
  if (!ChunkFile(b.oldPath, top.params, oldChunks, &oldSize, DeltaMostOldSize(b.entry.size)))
    return IndexByNeed::OldUnreadable;
  *cutWith = top.params;
  std::vector<std::string> oldGroupBytes;
  const GroupMatch match = MatchGroups(top, *oldChunks, &oldGroupBytes);

  const LinkCost link = IndexLink(b.session);
  const bool multiRange = !b.session.MultiRangeRefused();
  const size_t most = multiRange ? kMostRangesPerRequest : 1;
  const std::vector<ByteRange> ranges = MissingRanges(top, match, link, static_cast<int>(most));
  int64_t rangeBytes = 0;
  for (const ByteRange& range : ranges) rangeBytes += range.length;
  const int64_t requests = static_cast<int64_t>((ranges.size() + most - 1) / most);
  const int64_t indexSize = IndexSizeOf(top);
  // Decided after the old copy is read, as only then are the missing ranges known. When no group
  // is missing, there are no ranges and no requests to weigh.
  if (WholeIsFaster(rangeBytes, requests, 1, indexSize, link))
    return whole(FormatWide(u"%s of %s in %d ranges would take longer", FormatSize(rangeBytes),
                            FormatSize(indexSize), static_cast<int>(ranges.size())));
  std::string fetched, bytes;
  if (!FetchRangesToMemory(b, b.contentPath + u".chunks", ranges, most, &fetched, &problem) ||
      !AssembleIndex(top, match, oldGroupBytes, ranges, fetched, &bytes, &problem)) {
    return whole(problem);
  }
  // Covers what the group checks do not: the header from the top level, the copied groups and the
  // order of all. It comes before parsing, so *index is not touched by bytes with another digest.
  if (DigestOf(bytes) != ChunksHex(b.entry)) return whole(u"the index made has the wrong digest");
  if (!ParseChunkIndex(bytes, b.entry.size, index))
    return whole(u"the index made is not in a form this launcher reads");
  size_t missing = 0;
  for (int64_t g : match.oldGroup) missing += g < 0 ? 1 : 0;
  LogWrite(u"delta %s: chunk index by need: %d of %d groups, %s of %s", path,
           static_cast<int>(missing), static_cast<int>(top.groups.size()),
           FormatSize(static_cast<int64_t>(fetched.size())), FormatSize(indexSize));
  *topOut = std::move(top);
  return IndexByNeed::Built;
}
