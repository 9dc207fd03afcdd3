// What fetching parts of one stored object costs, so that ranges are merged
// and requests counted by the link the run has: a request costs a round trip,
// a byte costs 1 / rate. A gap between two wanted ranges is fetched along with
// them when its bytes take less time than what skipping it adds: a request of
// its own where each range is a request, and where a request carries several
// ranges (multipart/byteranges) that request's share of a round trip and the
// headers of one more part.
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

// The bytes one more part of a multipart answer costs: its boundary line and
// headers, about what nginx sends.
constexpr int64_t kPartFramingBytes = 100;

// True when fetching gapBytes costs less than one more range, where a request
// carries up to rangesPerRequest ranges.
bool WorthMerging(int64_t gapBytes, const LinkCost& link, int rangesPerRequest = 1);

// The wanted ranges (sorted by offset, not overlapping) joined wherever the
// gap between neighbours is worth fetching; each result covers whole wanted
// ranges.
std::vector<ByteRange> MergeRanges(const std::vector<ByteRange>& wanted, const LinkCost& link,
                                   int rangesPerRequest = 1);

// The link a session has seen (HttpSession::Seen): the shortest wait for an
// answer as the round trip, the bodies' bytes over their seconds as the rate;
// each the default where nothing was measured (no answer, less than 256 KiB
// of bodies).
LinkCost MeasuredLink(double leastAnswerSeconds, int64_t bodyBytes, double bodySeconds);

// What fetching bytes in requests spread over connections costs, as the bytes
// the link moves in that time: each connection waits a round trip per request
// it sends, and the bytes share the link's rate. Whole bytes, so that every
// floating-point unit (the 32-bit build's x87 keeps more digits than a
// double) makes the same choice.
int64_t FetchCost(int64_t bytes, int64_t requests, int connections, const LinkCost& link);

// Whether fetching wholeBytes in one request is quicker than deltaBytes in
// deltaRequests, over the given connections.
bool WholeIsFaster(int64_t deltaBytes, int64_t deltaRequests, int connections, int64_t wholeBytes,
                   const LinkCost& link);
