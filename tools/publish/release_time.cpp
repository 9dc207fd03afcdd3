/*
 * Accepts a release time either as plain digits or as a fixed 20-character UTC date, and gives
 * both back as seconds since 1970.
 */
#include "tools/publish/release_time.h"

#include <cstdio>

bool ReleaseTimeOption(const std::string& text, int64_t* seconds) {
  if (!text.empty() && text.size() <= 15 &&
      text.find_first_not_of("0123456789") == std::string::npos) {
    *seconds = std::stoll(text);
    return *seconds > 0;
  }
  int y, mo, d, h, mi, s;
  char z = 0;
  if (text.size() != 20 ||
      std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &z) != 7 ||
      z != 'Z' || y < 1970 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59)
    return false;
  // Days from 1970-01-01 to the date in the proleptic Gregorian calendar.
  const int yy = y - (mo <= 2);
  const int era = yy / 400;
  const int yoe = yy - era * 400;
  const int doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const int64_t days = int64_t{era} * 146097 + doe - 719468;
  *seconds = days * 86400 + h * 3600 + mi * 60 + s;
  return true;
}
