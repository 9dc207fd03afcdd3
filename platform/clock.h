// Time and sleeping.
#pragma once

#include <cstdint>

namespace plat {

// Current UTC time as a 64-bit file time (100-ns units since 1601-01-01).
uint64_t SystemTimeAsFileTime();

struct ClockTime {
  int hour = 0, minute = 0, second = 0;
};
// Local wall-clock time now.
ClockTime LocalTimeNow();
// Local time of a moment given in seconds since 1970-01-01 UTC; false when the
// run time's 64-bit conversion refuses it.
bool LocalTimeOf(int64_t unixSeconds, ClockTime* out);

// Milliseconds since the system started.
uint64_t TickCount64();

void SleepMs(uint32_t milliseconds);

}  // namespace plat
