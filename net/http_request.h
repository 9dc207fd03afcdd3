// What one GET asks for: a path of the session's host, the bytes of it
// wanted (the whole, the rest from an offset, or closed ranges) and whether
// caches on the way must ask the origin.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The most ranges one request asks for, and the longest "Range:" value: what
// servers and proxies take in a header line.
constexpr size_t kMostRangesPerRequest = 50;
constexpr size_t kMostRangeHeaderBytes = 4096;

// The last byte of a range that runs to the end of the object.
constexpr int64_t kRangeToEnd = -1;

// The bytes first to last (inclusive) of an object.
struct RangeSpan {
  int64_t first = 0;
  int64_t last = 0;
};

struct HttpRequest {
  // Below the session's base path, beginning with "/".
  std::u16string path{};
  // Empty: the whole object. One range: "Range: bytes=first-last", or
  // "bytes=first-" when its last is kRangeToEnd (the rest of a resumed
  // download). Several: one request for all of them, answered as
  // multipart/byteranges.
  std::vector<RangeSpan> ranges{};
  // An answer that changes (the list, the website's interface) is asked for
  // fresh from the origin ("Cache-Control: no-cache", "Pragma: no-cache"); a
  // content of the store (named by its digest) may come from any cache.
  bool fresh = false;
  // Sent after the path, from its "?" on (an address no cache holds yet);
  // the log's address leaves it out.
  std::u16string query{};
};

// "a-b,c-d,..." for the Range header; empty when the ranges are not
// ascending and apart, more than kMostRangesPerRequest, or the text would pass
// kMostRangeHeaderBytes.
std::string RangeHeaderValue(const std::vector<RangeSpan>& ranges);

// The value of the request's Range header ("" for the whole object); false,
// with why in *problem, when its ranges make no request.
bool RequestRange(const HttpRequest& request, std::string* value, std::u16string* problem);

// The bytes the request's closed ranges hold together.
int64_t RangesLength(const std::vector<RangeSpan>& ranges);
