// When one file is worth fetching over several connections at once, and in
// how many ranges. A server or a far link often caps each connection well
// below what the player's line takes (a CDN's per-connection rate, a long
// round trip with a small window), and the run's connections then each bring
// about what one brings: a file in n ranges comes in about 1/n of the time,
// at the cost of one round trip per range on its connection. The rate a
// session has measured (update/range_cost.h: MeasuredLink) is one
// connection's; where the line gives all connections no more than one, a
// split costs only its extra round trips, which the smallest range keeps
// below a thirty-second of a range's time.
#pragma once

#include <cstdint>

#include "update/fetch/range_cost.h"

// Files smaller than this are fetched in one request.
constexpr int64_t kSplitLeastFileBytes = 8 << 20;
// The smallest range, whatever the link.
constexpr int64_t kSplitLeastRangeBytes = 1 << 20;
// Ranges per connection at most: enough that a connection that ends early
// takes over work of the others, few enough that the requests stay cheap.
constexpr int kSplitRangesPerConnection = 4;

struct SplitChoice {
  int connections = 1;     // 1: no split
  int64_t rangeBytes = 0;  // the length of every range but the last
  int64_t ranges = 0;
};

// The split of a whole download of size bytes over up to connections
// connections, or connections 1 where one request is as quick: the file is
// smaller than kSplitLeastFileBytes, there is one connection, or fetching
// the raw file in ranges costs no less than one request for wholeBytes (the
// raw size, or the compressed object's, which is one stream and cannot be
// split).
SplitChoice ChooseSplit(int64_t size, int64_t wholeBytes, int connections, const LinkCost& link);

// What fetching size bytes in ranges of rangeBytes over connections costs, as
// the bytes one connection moves meanwhile (each connection at the link's
// rate, a round trip per range): whole bytes, the same answer on every
// floating-point unit.
int64_t SplitCost(int64_t size, int64_t rangeBytes, int connections, const LinkCost& link);
