/*
 * Weighs transfer time against round trips, first to decide which gaps are fetched along, then to
 * estimate a whole fetch.
 */
#include "update/range_cost.h"

#include <algorithm>

bool WorthMerging(int64_t gapBytes, const LinkCost& link) {
  if (gapBytes <= 0) return true;
  if (link.bytesPerSecond <= 0) return false;
  return static_cast<double>(gapBytes) / link.bytesPerSecond < link.roundTripSeconds;
}

std::vector<ByteRange> MergeRanges(const std::vector<ByteRange>& wanted, const LinkCost& link) {
  std::vector<ByteRange> merged;
  for (const ByteRange& range : wanted) {
    if (range.length <= 0) continue;
    if (!merged.empty() && WorthMerging(range.offset - merged.back().end(), link)) {
      ByteRange& last = merged.back();
      // The larger end is kept, so a range lying inside the last one does not shorten it.
      last.length = std::max(last.end(), range.end()) - last.offset;
      continue;
    }
    merged.push_back(range);
  }
  return merged;
}

double FetchSeconds(int64_t bytes, int64_t requests, int connections, const LinkCost& link) {
  const int64_t lanes = std::max<int64_t>(1, std::min<int64_t>(connections, requests));
  // Rounded up: 10 requests over 4 connections wait (10 + 3) / 4 = 3 round trips.
  const double waits = static_cast<double>((requests + lanes - 1) / lanes) * link.roundTripSeconds;
  const double transfer = link.bytesPerSecond > 0 ? static_cast<double>(bytes) / link.bytesPerSecond : 0;
  return waits + transfer;
}
