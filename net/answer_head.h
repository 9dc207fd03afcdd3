// The head of an answer as the body stages see it: its status and the headers
// they read, taken once the headers are complete and before any of the body.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct AnswerHead {
  int status = 0;                  // 0: the answer carries none
  std::u16string contentEncoding{};  // empty when it has none
  // A request for several ranges reads its boundary from it.
  std::u16string contentType{};
  int64_t contentLength = -1;      // -1: none (a chunked or close-delimited body)
  // What the server says of ranges ("bytes", "none"; empty when it says
  // nothing), and the Content-Range of a single range or of a 416.
  std::u16string acceptRanges{};
  std::u16string contentRange{};
};

// A header of the answer by its name ("Content-Type"), as the stack holds it
// (of the last answer after redirects); empty when it has none.
using AnswerHeaderReader = std::function<std::u16string(const char* name)>;

// The head of an answer with this status, its headers read through header.
AnswerHead ReadAnswerHead(int status, const AnswerHeaderReader& header);
