/*
 * Weighs requests against bytes by turning waiting time into the bytes the link would move
 * meanwhile. MergeRanges asks WorthMerging about each gap, and WholeIsFaster compares two
 * FetchCost results, so all of them depend on the LinkCost passed in.
 */
#include "update/fetch/range_cost.h"

#include <algorithm>
#include <cmath>

bool WorthMerging(int64_t gapBytes, const LinkCost& link, int rangesPerRequest) {
  if (gapBytes <= 0) return true;
  if (link.bytesPerSecond <= 0) return false;
  const int share = std::max(1, rangesPerRequest);
  // What skipping the gap adds, as the bytes the link moves meanwhile, in whole
  // bytes: the same answer on every floating-point unit (the x87 of the 32-bit
  // build keeps more digits than a double).
  double skipping = link.roundTripSeconds * link.bytesPerSecond / share;
  if (share > 1) skipping += static_cast<double>(kPartFramingBytes);
  // With the default link a round trip is 0.04 * 12.5e6 = 500000 bytes; at four ranges per request
  // the limit is 125000 + 100 = 125100. A gap of exactly the limit is not merged.
  return gapBytes < std::llround(skipping);
}

std::vector<ByteRange> MergeRanges(const std::vector<ByteRange>& wanted, const LinkCost& link,
                                   int rangesPerRequest) {
  std::vector<ByteRange> merged;
  for (const ByteRange& range : wanted) {
    if (range.length <= 0) continue;
    if (!merged.empty() && WorthMerging(range.offset - merged.back().end(), link, rangesPerRequest)) {
      ByteRange& last = merged.back();
      // The larger end is kept, so a range lying inside the previous one cannot shorten it.
      last.length = std::max(last.end(), range.end()) - last.offset;
      continue;
    }
    merged.push_back(range);
  }
  return merged;
}

int64_t FetchCost(int64_t bytes, int64_t requests, int connections, const LinkCost& link) {
  const int64_t lanes = std::max<int64_t>(1, std::min<int64_t>(connections, requests));
  const int64_t roundTripBytes =
      link.bytesPerSecond > 0 ? std::llround(link.roundTripSeconds * link.bytesPerSecond) : 0;
  // Requests are rounded up to full rounds: 10 over 4 connections wait 3 round trips, 1500000
  // bytes on the default link, before the bytes themselves are added.
  return (requests + lanes - 1) / lanes * roundTripBytes + bytes;
}

LinkCost MeasuredLink(double leastAnswerSeconds, int64_t bodyBytes, double bodySeconds) {
  LinkCost link;
  if (leastAnswerSeconds > 0) link.roundTripSeconds = leastAnswerSeconds;
  if (bodyBytes >= (256 << 10) && bodySeconds > 0)
    link.bytesPerSecond = static_cast<double>(bodyBytes) / bodySeconds;
  return link;
}

bool WholeIsFaster(int64_t deltaBytes, int64_t deltaRequests, int connections, int64_t wholeBytes,
                   const LinkCost& link) {
  // On a tie the parts win.
  return FetchCost(wholeBytes, 1, 1, link) < FetchCost(deltaBytes, deltaRequests, connections, link);
}
