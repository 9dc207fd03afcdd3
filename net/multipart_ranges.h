// A framing stage in front of a body's file and hasher: the answer to a
// request for several ranges ("Range: bytes=a-b,c-d"), a multipart/byteranges
// body, is cut into its parts and only their bytes are handed on. Each part
// must carry the Content-Range of the next range asked for, in order, and its
// bytes are exactly that range's length, so no byte of the body is taken from
// where the server says it belongs without being the range asked for. Every
// piece of framing (preamble, a part's headers, the epilogue) is bounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/body_stage.h"
#include "net/http_request.h"

class MultipartRanges {
 public:
  explicit MultipartRanges(std::vector<RangeSpan> asked);

  // The answer's Content-Type: true when it is multipart/byteranges with a
  // boundary of 1 to 70 characters (quoted or not).
  bool TakeContentType(const std::u16string& contentType);

  enum class Outcome {
    More,     // every byte taken, the body goes on
    Ended,    // the close delimiter came after the last part
    Broken,   // the framing is wrong: Problem() says how
    Refused,  // a callback said stop
  };

  // Takes the next bytes of the body. Before the first byte of part i,
  // partStarts(i) is called; the part's bytes go to output (in pieces of the
  // input). Both answer false to stop.
  Outcome Push(const uint8_t* data, size_t size, const std::function<bool(size_t)>& partStarts,
               const std::function<bool(const uint8_t*, size_t)>& output);

  // Whether the close delimiter came after a part for every range asked for.
  bool Complete() const { return state_ == State::Epilogue && part_ == asked_.size(); }
  // Whether it came after the parts of the first ranges only, at least one
  // (a server that gives at most so many parts an answer).
  bool EndedShort() const { return state_ == State::Epilogue && part_ < asked_.size(); }
  // The parts whose first byte was handed on, of the ranges asked for.
  size_t PartsStarted() const { return part_; }
  size_t Asked() const { return asked_.size(); }
  const std::string& Problem() const { return problem_; }

  // Framing bounds.
  static constexpr size_t kMostPreamble = 1024;
  static constexpr size_t kMostPartHeaders = 2048;
  static constexpr size_t kMostEpilogue = 1024;
  static constexpr size_t kMostPadding = 64;  // blanks after a delimiter

 private:
  enum class State { Preamble, AfterDelimiter, Headers, Data, Delimiter, Epilogue, Broken };
  Outcome Fail(std::string problem);
  // Reads the headers of the part in held_; false (with the problem) when they
  // do not name the next range asked for.
  bool StartPart();

  std::vector<RangeSpan> asked_;
  std::string boundary_;  // "--" and the boundary
  State state_ = State::Preamble;
  std::string held_;      // framing gathered so far
  size_t part_ = 0;       // parts started
  int64_t left_ = 0;      // bytes of the current part still to come
  size_t epilogue_ = 0;
  std::string problem_;
};

// The most body bytes an answer of multipart/byteranges may take for these
// ranges: the parts' bytes and, for each, at most its framing.
int64_t MultipartBodyLimit(const std::vector<RangeSpan>& ranges);

// The stage that takes the answer to a request for several ranges: a 206 of
// multipart/byteranges is cut into its parts (a 206 of any other type stops
// with OneRange), and only the parts' bytes go on, each part checked to be the
// next range asked for. An answer longer than the ranges asked for stops with
// kHttpBadParts; one that ends before its last part gives 0, like a body that
// broke off (what came is kept), and one whose close delimiter follows the
// parts of the first ranges gives kHttpFewerParts (their bytes are kept).
class MultipartBody final : public BodyStage {
 public:
  // Before part i's first byte, partStarts(i) may hand on bytes of its own;
  // false stops the transfer as a failed write.
  MultipartBody(BodyStage& next, std::vector<RangeSpan> asked,
                std::function<bool(size_t part)> partStarts = nullptr)
      : BodyStage(&next), parts_(std::move(asked)), partStarts_(std::move(partStarts)) {}

  bool Head(const AnswerHead& head) override;
  bool Piece(const uint8_t* data, size_t size) override;
  void End(bool whole) override;
  size_t PartsGiven() const { return parts_.PartsStarted(); }

 private:
  MultipartRanges parts_;
  const std::function<bool(size_t)> partStarts_;
};
