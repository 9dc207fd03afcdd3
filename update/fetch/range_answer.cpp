#include "update/fetch/range_answer.h"

#include "base/counted.h"
#include "base/format.h"
#include "net/http_result.h"

RangeAnswer ReadRangeAnswer(int result, int64_t received, int64_t wanted) {
  switch (result) {
    case 206: return received == wanted ? RangeAnswer::Complete : RangeAnswer::Wrong;
    case 200: return RangeAnswer::Whole;
    case kHttpOneRange: return RangeAnswer::OneRange;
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
