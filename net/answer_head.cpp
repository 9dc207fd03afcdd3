#include "net/answer_head.h"

#include "base/text.h"

AnswerHead ReadAnswerHead(int status, const AnswerHeaderReader& header) {
  AnswerHead head;
  head.status = status;
  head.contentEncoding = header("Content-Encoding");
  head.contentType = header("Content-Type");
  head.contentLength = PlainDecimal(header("Content-Length"), 18);
  head.acceptRanges = header("Accept-Ranges");
  head.contentRange = header("Content-Range");
  return head;
}
