#include "net/range_dialect.h"

#include "base/text.h"
#include "net/http_result.h"

namespace {

bool SaysBytes(const std::u16string& acceptRanges) {
  return acceptRanges.find(u"bytes") != std::u16string::npos;
}

}  // namespace

bool RangesWithinAnswer(const std::vector<RangeSpan>& asked, const std::u16string& contentRange) {
  const size_t slash = contentRange.rfind(u'/');
  if (slash == std::u16string::npos) return true;
  const int64_t length = PlainDecimal(contentRange.substr(slash + 1), 18);
  if (length < 0) return true;
  for (const RangeSpan& range : asked)
    if (range.first >= length || range.last >= length) return false;
  return true;
}

void LearnRangeDialect(RangeDialect* dialect, const std::vector<RangeSpan>& asked,
                       const AnswerHead& head, int result) {
  if (head.acceptRanges == u"none") dialect->refusesRanges = true;
  if (asked.empty()) return;
  if (result == 200 && !SaysBytes(head.acceptRanges)) {
    // A server that takes ranges says so; one that answers them whole and
    // says nothing is not asked again.
    dialect->refusesRanges = true;
    return;
  }
  if (asked.size() < 2) return;
  if (result == 200 || result == kHttpOneRange || result == kHttpSeveralRefused)
    dialect->mostRanges = 1;
}

void TakeFewerParts(RangeDialect* dialect, size_t parts) {
  if (parts >= 1 && parts < dialect->mostRanges) dialect->mostRanges = parts;
}
