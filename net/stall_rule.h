// When a file transfer counts as stalled.
#pragma once

#include <cstdint>

// The slowest a file transfer may go: fewer than minBytesPerSecond * windowMs
// / 1000 bytes in any window of windowMs (counted in whole windows from the
// answer's status on, time spent waiting for the run's own rate limit left
// out) ends it. The receive timeout of 60 s without any byte stays the
// ceiling for the wait for the answer itself.
struct StallRule {
  int64_t minBytesPerSecond = 1024;
  int windowMs = 15000;
};
