// The operator's log, launcher.log: one line per call, "HH:MM:SS message\n",
// local time, UTF-8, flushed at once. Lines of two threads never mix.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "base/format.h"

// The open log stream (set at start-up); null means nothing is logged.
extern std::FILE* LogStream;

// Writes one line with the message cut after 2047 units.
void LogWriteArgs(std::u16string_view format, const FormatArg* args, size_t count);

template <typename... Args>
void LogWrite(std::u16string_view format, const Args&... args) {
  if (!LogStream) return;
  const FormatArg list[] = {format_detail::MakeArg(args)..., FormatArg{FormatArg::Kind::Text, {}}};
  LogWriteArgs(format, list, sizeof...(Args));
}
