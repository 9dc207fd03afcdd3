#include "update/fetch/split_cost.h"

#include <algorithm>
#include <cmath>

namespace {

int64_t RoundTripBytes(const LinkCost& link) {
  if (link.bytesPerSecond <= 0 || link.roundTripSeconds <= 0) return 0;
  return std::llround(link.roundTripSeconds * link.bytesPerSecond);
}

int64_t CeilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

}  // namespace

int64_t SplitCost(int64_t size, int64_t rangeBytes, int connections, const LinkCost& link) {
  if (size <= 0) return 0;
  const int64_t ranges = CeilDiv(size, std::max<int64_t>(1, rangeBytes));
  const int64_t lanes = std::max<int64_t>(1, std::min<int64_t>(connections, ranges));
  // The busiest connection: its share of the ranges, whole ranges at a time.
  const int64_t rounds = CeilDiv(ranges, lanes);
  return std::min(size, rounds * rangeBytes) + rounds * RoundTripBytes(link);
}

SplitChoice ChooseSplit(int64_t size, int64_t wholeBytes, int connections, const LinkCost& link) {
  SplitChoice none;
  if (connections < 2 || size < kSplitLeastFileBytes) return none;
  const int64_t leastRange = std::max<int64_t>(kSplitLeastRangeBytes, 32 * RoundTripBytes(link));
  // As many ranges per connection as the smallest range allows, up to the
  // most; fewer ranges than connections where even that is too many.
  int64_t ranges = connections * std::clamp<int64_t>(size / (leastRange * connections), 1,
                                                     kSplitRangesPerConnection);
  if (size / ranges < leastRange) ranges = size / leastRange;
  if (ranges < 2) return none;
  const int64_t rangeBytes = CeilDiv(size, ranges);
  ranges = CeilDiv(size, rangeBytes);
  const int lanes = static_cast<int>(std::min<int64_t>(connections, ranges));
  const int64_t whole = (wholeBytes > 0 ? wholeBytes : size) + RoundTripBytes(link);
  if (SplitCost(size, rangeBytes, lanes, link) >= whole) return none;
  return {lanes, rangeBytes, ranges};
}
