#include "net/answer_head.h"

namespace {

// A Content-Length of digits alone; -1 for any other text.
int64_t ReadLength(const std::u16string& text) {
  if (text.empty() || text.size() > 18) return -1;
  int64_t value = 0;
  for (char16_t unit : text) {
    if (unit < u'0' || unit > u'9') return -1;
    value = value * 10 + (unit - u'0');
  }
  return value;
}

}  // namespace

AnswerHead ReadAnswerHead(int status, const AnswerHeaderReader& header) {
  AnswerHead head;
  head.status = status;
  head.contentEncoding = header("Content-Encoding");
  head.contentType = header("Content-Type");
  head.contentLength = ReadLength(header("Content-Length"));
  return head;
}
