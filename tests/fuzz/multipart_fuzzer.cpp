// libFuzzer target: the multipart stage takes any answer without crashing or
// reading outside it, hands on no more bytes than the ranges asked for, starts
// the parts in order, and cuts the answer alike however the transport splits
// it. The first bytes choose the ranges and the split; the rest is the body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/multipart_ranges.h"

namespace {

struct Cut {
  MultipartRanges::Outcome outcome = MultipartRanges::Outcome::More;
  std::string out;
  bool complete = false;
};

Cut Run(const std::vector<RangeSpan>& asked, const uint8_t* body, size_t size, size_t piece) {
  MultipartRanges parts(asked);
  Cut cut;
  if (!parts.TakeContentType(u"multipart/byteranges; boundary=B")) std::abort();
  int64_t room = 0;
  for (const RangeSpan& range : asked) room += range.last - range.first + 1;
  size_t next = 0;
  for (size_t at = 0; at < size; at += piece) {
    cut.outcome = parts.Push(
        body + at, std::min(piece, size - at),
        [&](size_t part) {
          if (part != next++) std::abort();
          cut.out += '|';
          return true;
        },
        [&](const uint8_t* data, size_t count) {
          cut.out.append(reinterpret_cast<const char*>(data), count);
          return true;
        });
    if (cut.outcome == MultipartRanges::Outcome::Broken) break;
  }
  cut.complete = parts.Complete();
  if (static_cast<int64_t>(cut.out.size()) > room + static_cast<int64_t>(asked.size())) std::abort();
  if (parts.PartsStarted() > asked.size()) std::abort();
  return cut;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  std::vector<RangeSpan> asked;
  int64_t at = 0;
  for (int i = 0; i < 1 + data[0] % 4; ++i) {
    at += data[1] % 8;
    asked.push_back({at, at + data[2] % 16});
    at += data[2] % 16 + 1;
  }
  const size_t piece = 1 + data[0] / 4;
  const Cut whole = Run(asked, data + 3, size - 3, size);
  const Cut pieces = Run(asked, data + 3, size - 3, piece);
  if (whole.outcome != pieces.outcome || whole.out != pieces.out ||
      whole.complete != pieces.complete) {
    std::abort();
  }
  return 0;
}
