#include "update/fetch/pack_download.h"

#include <algorithm>
#include <map>

#include "base/counted.h"
#include "base/format.h"
#include "base/game_links.h"
#include "base/text.h"
#include "net/http_result.h"
#include "net/http_session.h"
#include "net/inflate_stage.h"
#include "update/list/game_paths.h"
#include "update/parts/part_writer.h"

std::vector<PackRequest> PlanPackRequests(const std::vector<const ManifestEntry*>& plan,
                                          const std::vector<bool>& eligible,
                                          const std::vector<PackObject>& packs,
                                          const LinkCost& link) {
  std::map<uint32_t, std::vector<size_t>> byPack;  // pack -> plan numbers, ascending
  std::vector<uint32_t> packOrder;                  // by first member
  for (size_t i = 0; i < plan.size(); ++i) {
    const ManifestEntry& entry = *plan[i];
    if (!eligible[i] || entry.pack == 0 || entry.pack > packs.size()) continue;
    std::vector<size_t>& members = byPack[entry.pack - 1];
    if (members.empty()) packOrder.push_back(entry.pack - 1);
    members.push_back(i);
  }
  std::vector<PackRequest> requests;
  for (uint32_t pack : packOrder) {
    std::vector<size_t>& members = byPack[pack];
    std::vector<size_t> byOffset = members;
    std::stable_sort(byOffset.begin(), byOffset.end(), [&](size_t a, size_t b) {
      return plan[a]->packOffset < plan[b]->packOffset;
    });
    std::vector<ByteRange> wanted;
    for (size_t i : byOffset) {
      const ByteRange range{plan[i]->packOffset, plan[i]->packLength};
      if (!wanted.empty() && wanted.back().offset == range.offset &&
          wanted.back().length >= range.length) {
        continue;  // one content under two paths: one member
      }
      wanted.push_back(range);
    }
    const std::vector<ByteRange> merged = MergeRanges(wanted, link);
    int64_t rangedBytes = 0;
    for (const ByteRange& range : merged) rangedBytes += range.length;
    const int64_t size = packs[pack].size;
    if (FetchCost(size, 1, 1, link) <=
        FetchCost(rangedBytes, static_cast<int64_t>(merged.size()), 1, link)) {
      PackRequest whole;
      whole.pack = pack;
      whole.whole = true;
      whole.range = {0, size};
      whole.members = members;
      requests.push_back(std::move(whole));
      continue;
    }
    // Each member goes with the merged range that holds its start.
    std::vector<PackRequest> ranged(merged.size());
    for (size_t i : members) {
      const int64_t offset = plan[i]->packOffset;
      auto holder = std::upper_bound(merged.begin(), merged.end(), offset,
                                     [](int64_t at, const ByteRange& r) { return at < r.offset; });
      ranged[static_cast<size_t>(holder - merged.begin()) - 1].members.push_back(i);
    }
    for (size_t n = 0; n < merged.size(); ++n) {
      ranged[n].pack = pack;
      ranged[n].range = merged[n];
      requests.push_back(std::move(ranged[n]));
    }
  }
  std::stable_sort(requests.begin(), requests.end(), [](const PackRequest& a, const PackRequest& b) {
    return a.members.front() < b.members.front();
  });
  return requests;
}

bool FetchPackBytes(HttpSession& session, const PackObject& pack, const PackRequest& request,
                    std::string* bytes, int64_t* base, bool* ignoredRange, std::u16string* why) {
  const std::u16string path = u"/packs/" + Utf8ToWide(PackHex(pack));
  bytes->clear();
  *ignoredRange = false;
  HttpRequest ask{.path = path};
  if (!request.whole) ask.ranges = {{request.range.offset, request.range.end() - 1}};
  const int status =
      GetToMemory(session, ask, bytes, static_cast<size_t>(pack.size), session.rateLimit);
  const int64_t got = static_cast<int64_t>(bytes->size());
  if (status == 206 && !request.whole && got == request.range.length) {
    *base = request.range.offset;
    return true;
  }
  if ((status == 200 || status == 206) && got == pack.size) {
    *ignoredRange = !request.whole;
    *base = 0;
    return true;
  }
  if (status == kHttpTransportFailure) {
    *why = u"status 0 (" + session.LastFailure() + u")";
  } else {
    *why = FormatWide(u"status %d, %s", status, CountedWide(got, u"byte", u"bytes"));
    if (!session.LastFailure().empty()) *why += u" (" + session.LastFailure() + u")";
  }
  bytes->clear();
  return false;
}

PartOutcome PlaceMember(const ManifestEntry& entry, const uint8_t* data, size_t length,
                        std::atomic<int64_t>& sharedBytes) {
  const std::u16string target = GameFilePath(entry.path);
  if (!CreateParentFolders(target)) {
    return PartOutcome::TryNextSource(u"a folder on its way is a link");
  }
  PartWriter writer(entry, target, sharedBytes);
  if (!writer.BeginFresh())
    return PartOutcome::TryNextSource(NamedError(ErrorCode::CantWriteTemporary));
  InflateStage inflate;
  bool wrote = true;
  const InflateStage::Outcome outcome =
      inflate.Push(data, length, entry.size, [&](const uint8_t* made, size_t count) {
        wrote = writer.Write(made, count);
        return wrote;
      });
  PartOutcome given;
  if (outcome == InflateStage::Outcome::Corrupt) {
    given = PartOutcome::TryNextSource(u"its member does not decode");
  } else if (outcome == InflateStage::Outcome::TooLong) {
    given = PartOutcome::TryNextSource(u"its member holds more than the listed size");
  } else if (!wrote || outcome == InflateStage::Outcome::Refused) {
    given = PartOutcome::TryNextSource(NamedError(ErrorCode::CantWriteTemporary));
  } else if (!inflate.Ended() || inflate.OutputCount() != entry.size) {
    given = PartOutcome::TryNextSource(FormatWide(u"its member holds %lld of %s",
                                                  static_cast<long long>(inflate.OutputCount()),
                                                  CountedWide(entry.size, u"byte", u"bytes")));
  } else {
    given = writer.Commit(u"its member holds other content than listed");
    if (given.end != PartEnd::TryNextSource) return given;
  }
  writer.Abandon(PartFate::Delete);
  return given;
}

std::u16string PackShownName(const PackObject& pack) {
  return Utf8ToWide(PackHex(pack).substr(0, 16));
}
