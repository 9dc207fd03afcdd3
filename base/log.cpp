#include "base/log.h"

#include <cstdio>
#include <string>

#include "base/text.h"
#include "platform/clock.h"

std::FILE* LogStream = nullptr;

void LogWriteArgs(std::u16string_view format, const FormatArg* args, size_t count) {
  std::FILE* stream = LogStream;
  if (!stream) return;
  const std::string message = WideToUtf8(FormatWideArgs(format, args, count, 2047));
  const plat::ClockTime now = plat::LocalTimeNow();
  char stamp[16];
  std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d ", now.hour % 100, now.minute % 100,
                now.second % 100);
  std::string line = stamp;
  line += message;
  line += '\n';
  // One write per line: the stream's own lock keeps lines of two threads whole.
  // A failing log never stops the launcher, so errors are not looked at.
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
}
