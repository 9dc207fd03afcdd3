/*
 * Sorts the status and byte count of a range request into a RangeAnswer and words them for the
 * log. Nothing here fetches or keeps state; callers pass in what the session returned.
 */
#include "update/fetch/range_answer.h"

#include "base/counted.h"
#include "base/format.h"
#include "net/http_result.h"

RangeAnswer ReadRangeAnswer(int result, int64_t received, int64_t wanted) {
  switch (result) {
    case 206: return received == wanted ? RangeAnswer::Complete : RangeAnswer::Wrong;
    case 200: return RangeAnswer::Whole;
    case kHttpOneRange:
    case kHttpSeveralRefused: return RangeAnswer::OneRange;
    case kHttpFewerParts: return RangeAnswer::FewerParts;
    case kHttpBadParts: return RangeAnswer::BadParts;
    case kHttpStopped: return RangeAnswer::Stopped;
    case kHttpTransportFailure: return RangeAnswer::Broken;
    default: return RangeAnswer::Wrong;
  }
}

std::u16string RangeStatusText(int result, int64_t received, int64_t wanted) {
  return FormatWide(u"range request status %d, %lld of %s", result,
                    static_cast<long long>(received), CountedWide(wanted, u"byte", u"bytes"));
}

const char16_t* SeveralRangesAnswer(int result) {
  if (result == 200) return u"the whole file";
  return result == kHttpSeveralRefused ? u"status 416" : u"one range";
}

size_t RangesReceived(const std::vector<RangeSpan>& ranges, int64_t received) {
  size_t whole = 0;
  for (const RangeSpan& range : ranges) {
    // RangeSpan's last is inclusive, hence the + 1. For ranges 0-99 and 200-299 with 150 bytes
    // received, the first leaves 50 and the second goes to -50, so one range counts as whole.
    received -= range.last - range.first + 1;
    if (received < 0) break;
    ++whole;
  }
  return whole;
}
