// What the answer to a request for ranges of a stored object says
// (HttpSession::GetRangeToFile and GetRangesToFile), read in one place for
// every way that asks for ranges; each decides what to do about it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "net/http_request.h"

enum class RangeAnswer {
  Complete,  // 206 with exactly the bytes asked for
  Whole,     // 200: a server that ignores ranges (or takes fewer); the body was not read
  OneRange,  // a 206 of one range, or a 416, to a request for several; the body was not read
  FewerParts,  // a whole multipart answer of the first ranges only: their bytes came
  BadParts,  // a multipart answer whose parts are not the ranges asked for
  Stopped,   // the file could not be written, or QuitRequested ended it
  Broken,    // the transfer broke off or stalled (status 0): what came is kept
  Wrong,     // another status, or a 206 of other bytes than asked for
};

RangeAnswer ReadRangeAnswer(int result, int64_t received, int64_t wanted);

// "range request status %d, %lld of %lld bytes", for the log and the fallback.
std::u16string RangeStatusText(int result, int64_t received, int64_t wanted);

// How a server refused several ranges in one request (the result of a Whole
// or OneRange answer), for "the server answers several ranges in one request
// with %s": "the whole file", "one range" or "status 416".
const char16_t* SeveralRangesAnswer(int result);

// The ranges whose bytes all came, from the first, when received bytes came
// in their order (the parts of a FewerParts answer).
size_t RangesReceived(const std::vector<RangeSpan>& ranges, int64_t received);
