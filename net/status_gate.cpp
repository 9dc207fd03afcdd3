#include "net/status_gate.h"

namespace {

bool IsIdentity(const std::u16string& encoding) {
  std::u16string lowered;
  for (char16_t unit : encoding) {
    if (unit == u' ' || unit == u'\t') continue;
    lowered += unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit - u'A' + u'a') : unit;
  }
  return lowered.empty() || lowered == u"identity";
}

}  // namespace

bool StatusGate::Head(const AnswerHead& head) {
  const int status = head.status;
  const bool success = status == 200 || status == 206;
  if (success && !IsIdentity(head.contentEncoding)) {
    return Stop(BodyStop::Encoding, 0,
                u"the answer has Content-Encoding " + head.contentEncoding +
                    u", and only identity is taken");
  }
  if (!success || (!takesWhole_ && status == 200)) {
    return Stop(BodyStop::Status, status, status == 0 ? u"the answer carries no HTTP status" : u"");
  }
  return next_->Head(head);
}
