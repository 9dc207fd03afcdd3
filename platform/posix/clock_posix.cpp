/*
 * Reads the wall clock, the time since boot and the local time of day, and sleeps. LocalTimeNow
 * passes the current second through LocalTimeOf, so both share one range check and conversion.
 */
#include "platform/clock.h"

#include <time.h>

#include <cerrno>

namespace plat {

uint64_t SystemTimeAsFileTime() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  // Counts 100 ns steps since 1601: the start of 1970 gives 116444736000000000, and 250 ns later
  // adds 2.
  return (static_cast<uint64_t>(now.tv_sec) + 11644473600ULL) * 10000000ULL +
         static_cast<uint64_t>(now.tv_nsec) / 100;
}

ClockTime LocalTimeNow() {
  ClockTime out;
  LocalTimeOf(static_cast<int64_t>(time(nullptr)), &out);
  return out;
}

bool LocalTimeOf(int64_t unixSeconds, ClockTime* out) {
  // The Windows run time refuses moments before 1970 and after 3000-12-31;
  // keep the same range so that both builds show the same texts.
  if (unixSeconds < 0 || unixSeconds > 32535215999LL) return false;
  time_t moment = static_cast<time_t>(unixSeconds);
  struct tm local;
  if (!localtime_r(&moment, &local)) return false;
  out->hour = local.tm_hour;
  out->minute = local.tm_min;
  out->second = local.tm_sec;
  return true;
}

uint64_t TickCount64() {
  struct timespec now;
  // This clock also counts time spent suspended and is not moved when the wall clock is set.
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000ULL + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

void SleepMs(uint32_t milliseconds) {
  struct timespec wait = {static_cast<time_t>(milliseconds / 1000),
                          static_cast<long>(milliseconds % 1000) * 1000000L};
  // An interrupted nanosleep stores the time left in wait, so the next round sleeps only the rest.
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

}  // namespace plat
