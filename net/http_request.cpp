#include "net/http_request.h"

namespace {

std::string Span(const RangeSpan& range) {
  return std::to_string(range.first) + "-" + std::to_string(range.last);
}

}  // namespace

std::string RangeHeaderValue(const std::vector<RangeSpan>& ranges) {
  if (ranges.empty() || ranges.size() > kMostRangesPerRequest) return std::string();
  std::string value;
  for (size_t i = 0; i < ranges.size(); ++i) {
    const RangeSpan& range = ranges[i];
    if (range.first < 0 || range.last < range.first) return std::string();
    if (i > 0 && range.first <= ranges[i - 1].last + 1) return std::string();
    if (i > 0) value += ',';
    value += Span(range);
  }
  return value.size() <= kMostRangeHeaderBytes ? value : std::string();
}

bool RequestRange(const HttpRequest& request, std::string* value, std::u16string* problem) {
  const std::vector<RangeSpan>& ranges = request.ranges;
  value->clear();
  if (ranges.empty()) return true;
  if (ranges.size() == 1 && ranges[0].last == kRangeToEnd && ranges[0].first >= 0) {
    *value = std::to_string(ranges[0].first) + "-";
    return true;
  }
  if (ranges.size() == 1) {
    if (ranges[0].first < 0 || ranges[0].last < ranges[0].first) {
      *problem = u"no such range";
      return false;
    }
    *value = Span(ranges[0]);
    return true;
  }
  *value = RangeHeaderValue(ranges);
  if (!value->empty()) return true;
  *problem = u"no such set of ranges";
  return false;
}

int64_t RangesLength(const std::vector<RangeSpan>& ranges) {
  int64_t length = 0;
  for (const RangeSpan& range : ranges) length += range.last - range.first + 1;
  return length;
}
