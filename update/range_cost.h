// What fetching parts of one stored object costs, so that ranges are merged
// and requests counted by the link the run has: a request costs a round trip,
// a byte costs 1 / rate. A gap between two wanted ranges is fetched along with
// them when its bytes take less time than the request that skipping it would
// add.
#pragma once

#include <cstdint>
#include <vector>

struct LinkCost {
  double bytesPerSecond = 12.5e6;  // 100 Mbit/s until the run has measured its own
  double roundTripSeconds = 0.04;
};

// A stretch of a stored object: length bytes from offset.
struct ByteRange {
  int64_t offset = 0;
  int64_t length = 0;
  int64_t end() const { return offset + length; }
};

// True when fetching gapBytes costs less than one more request.
bool WorthMerging(int64_t gapBytes, const LinkCost& link);

// The wanted ranges (sorted by offset, not overlapping) joined wherever the
// gap between neighbours is worth fetching; each result covers whole wanted
// ranges.
std::vector<ByteRange> MergeRanges(const std::vector<ByteRange>& wanted, const LinkCost& link);

// Seconds to fetch bytes in requests spread over connections that share the
// link's rate: each connection waits a round trip per request it sends.
double FetchSeconds(int64_t bytes, int64_t requests, int connections, const LinkCost& link);
