/*
 * Reads the system's clocks and converts their results to the platform's own types, keeping no
 * state between calls.
 */
#include <windows.h>

#include <ctime>

#include "platform/clock.h"

namespace plat {

uint64_t SystemTimeAsFileTime() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  // Widened before the shift, since a 32-bit value cannot be shifted by 32. High 1 and low 5 give
  // 4294967301.
  return (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

ClockTime LocalTimeNow() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  ClockTime out;
  out.hour = now.wHour;
  out.minute = now.wMinute;
  out.second = now.wSecond;
  return out;
}

bool LocalTimeOf(int64_t unixSeconds, ClockTime* out) {
  __time64_t moment = unixSeconds;
  struct tm local;
  // On failure *out keeps its old values.
  if (_localtime64_s(&local, &moment) != 0) return false;
  out->hour = local.tm_hour;
  out->minute = local.tm_min;
  out->second = local.tm_sec;
  return true;
}

uint64_t TickCount64() { return GetTickCount64(); }

void SleepMs(uint32_t milliseconds) { Sleep(milliseconds); }

}  // namespace plat
