// What the answer to a request for ranges of a stored object says
// (HttpSession::GetRangeToFile and GetRangesToFile), read in one place for
// every way that asks for ranges; each decides what to do about it.
#pragma once

#include <cstdint>
#include <string>

enum class RangeAnswer {
  Complete,  // 206 with exactly the bytes asked for
  Whole,     // 200: a server that ignores ranges (or takes fewer); the body was not read
  OneRange,  // a 206 of one range to a request for several; the body was not read
  BadParts,  // a multipart answer whose parts are not the ranges asked for
  Stopped,   // the file could not be written, or QuitRequested ended it
  Broken,    // the transfer broke off or stalled (status 0): what came is kept
  Wrong,     // another status, or a 206 of other bytes than asked for
};

RangeAnswer ReadRangeAnswer(int result, int64_t received, int64_t wanted);

// "range request status %d, %lld of %lld bytes", for the log and the fallback.
std::u16string RangeStatusText(int result, int64_t received, int64_t wanted);
