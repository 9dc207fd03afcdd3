/*
 * Turns the body of a several-range answer into the plain bytes of those ranges for the next body
 * stage. MultipartBody::Head takes the boundary from a 206's Content-Type, and Piece then runs the
 * bytes through Push, a state machine whose callbacks announce a part and hand on its bytes. Push
 * needs the boundary first and breaks without it. The state, the framing gathered in held_ and the
 * counts live between calls, so a piece may end anywhere, even inside a boundary. End judges the
 * state that is left and names why an answer fell short.
 */
#include "net/multipart_ranges.h"

#include <cstdio>

#include "base/format.h"
#include "base/text.h"
#include "net/http_result.h"

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Trim(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return std::string();
  size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

std::string Lowered(std::string text) {
  for (char& c : text) c = Lower(c);
  return text;
}

// A decimal number of at most 18 digits, all of text.
bool ReadNumber(const std::string& text, int64_t* out) {
  // Eighteen digits stay below 10^18, so neither the loop nor a later last - first + 1 can
  // overflow int64_t. Signs and blanks are refused, and out is written only on success.
  if (text.empty() || text.size() > 18) return false;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  *out = value;
  return true;
}

// "bytes first-last/length" or "bytes first-last/*".
bool ReadContentRange(const std::string& value, RangeSpan* out) {
  const std::string text = Trim(value);
  if (text.size() < 6 || Lowered(text.substr(0, 6)) != "bytes ") return false;
  const std::string rest = Trim(text.substr(6));
  const size_t dash = rest.find('-');
  const size_t slash = rest.find('/');
  if (dash == std::string::npos || slash == std::string::npos || slash < dash) return false;
  int64_t length = 0;
  const std::string total = rest.substr(slash + 1);
  if (total != "*" && !ReadNumber(total, &length)) return false;
  // On false out may already hold a new first, so a caller must not use it then.
  return ReadNumber(rest.substr(0, dash), &out->first) &&
         ReadNumber(rest.substr(dash + 1, slash - dash - 1), &out->last) && out->first <= out->last;
}

std::string Span(const RangeSpan& range) {
  return std::to_string(range.first) + "-" + std::to_string(range.last);
}

}  // namespace

MultipartRanges::MultipartRanges(std::vector<RangeSpan> asked) : asked_(std::move(asked)) {}

bool MultipartRanges::TakeContentType(const std::u16string& contentType) {
  std::string text;
  for (char16_t unit : contentType) {
    // Only printable ASCII passes, so the narrowing to char below loses nothing.
    if (unit < 0x20 || unit >= 0x7F) return false;
    text += static_cast<char>(unit);
  }
  size_t semicolon = text.find(';');
  if (Lowered(Trim(text.substr(0, semicolon))) != "multipart/byteranges") return false;
  // Without a semicolon the loop is skipped and the type is refused, since a body cannot be cut
  // without a boundary. The first boundary parameter decides.
  while (semicolon != std::string::npos) {
    const size_t next = text.find(';', semicolon + 1);
    // When next is npos the count comes out very large, and substr cuts it to the end of the text.
    const std::string parameter = Trim(text.substr(semicolon + 1, next - semicolon - 1));
    semicolon = next;
    const size_t equals = parameter.find('=');
    if (equals == std::string::npos || Lowered(Trim(parameter.substr(0, equals))) != "boundary")
      continue;
    std::string value = Trim(parameter.substr(equals + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    // A quote still left here was unpaired or stood inside the value. That includes a quoted value
    // with a semicolon, which the split above has cut in two.
    if (value.empty() || value.size() > 70 || value.find('"') != std::string::npos) return false;
    boundary_ = "--" + value;
    return true;
  }
  return false;
}

// Broken is final: each later Push returns it at once and takes no more bytes.
MultipartRanges::Outcome MultipartRanges::Fail(std::string problem) {
  state_ = State::Broken;
  problem_ = std::move(problem);
  return Outcome::Broken;
}

bool MultipartRanges::StartPart() {
  RangeSpan range;
  int found = 0;
  size_t begin = 0;
  while (begin < held_.size()) {
    size_t end = held_.find("\r\n", begin);
    // held_ holds the whole header block with its closing empty line; that line has no colon and
    // is passed over.
    if (end == std::string::npos) end = held_.size();
    const std::string line = held_.substr(begin, end - begin);
    begin = end + 2;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    if (Lowered(Trim(line.substr(0, colon))) != "content-range") continue;
    ++found;
    if (!ReadContentRange(line.substr(colon + 1), &range)) {
      problem_ = "part " + std::to_string(part_ + 1) + " has a Content-Range that does not read";
      return false;
    }
  }
  if (found != 1) {
    problem_ = "part " + std::to_string(part_ + 1) + (found ? " has two Content-Range headers"
                                                              : " has no Content-Range");
    return false;
  }
  // Must come before asked_[part_] is read, or an extra part would index past the end.
  if (part_ >= asked_.size()) {
    problem_ = "the answer has more parts than the " + std::to_string(asked_.size()) +
               " ranges asked for";
    return false;
  }
  const RangeSpan& want = asked_[part_];
  // Both ends must match, so a server that merges, reorders or shortens ranges is refused before a
  // byte of the part is handed on.
  if (range.first != want.first || range.last != want.last) {
    problem_ = "part " + std::to_string(part_ + 1) + " is bytes " + Span(range) +
               ", not the range asked for (" + Span(want) + ")";
    return false;
  }
  // Both ends are included: bytes 100-199 give 100. ReadContentRange made sure that first <= last,
  // so this is at least 1.
  left_ = range.last - range.first + 1;
  // The Delimiter state counts its position from the size of held_, so it has to start empty.
  held_.clear();
  return true;
}

MultipartRanges::Outcome MultipartRanges::Push(
    const uint8_t* data, size_t size, const std::function<bool(size_t)>& partStarts,
    const std::function<bool(const uint8_t*, size_t)>& output) {
  if (state_ == State::Broken) return Outcome::Broken;
  if (boundary_.empty()) return Fail("the answer names no boundary");
  size_t i = 0;
  while (i < size) {
    if (state_ == State::Data) {
      // Part bytes are counted, not searched for a boundary, so data that looks like one passes
      // unharmed. With 100 bytes left and 1460 in hand, the piece is 100 and the rest is read as
      // framing.
      const size_t piece =
          left_ < static_cast<int64_t>(size - i) ? static_cast<size_t>(left_) : size - i;
      if (!output(data + i, piece)) return Outcome::Refused;
      i += piece;
      left_ -= static_cast<int64_t>(piece);
      if (left_ == 0) state_ = State::Delimiter;
      continue;
    }
    if (state_ == State::Epilogue) {
      // The epilogue is counted over all calls and dropped.
      epilogue_ += size - i;
      if (epilogue_ > kMostEpilogue)
        return Fail("the answer goes on for more than 1024 bytes after its last part");
      return Outcome::Ended;
    }
    // Framing goes byte by byte into held_, and the checks below look at its end, so it does not
    // matter how the input was split.
    const char c = static_cast<char>(data[i++]);
    held_ += c;
    switch (state_) {
      case State::Preamble: {
        const size_t b = boundary_.size();
        const size_t h = held_.size();
        // The boundary counts only at the very start of the body or right after a line break, not
        // in the middle of a preamble line.
        if (h >= b && held_.compare(h - b, b, boundary_) == 0 &&
            (h == b || (h >= b + 2 && held_.compare(h - b - 2, 2, "\r\n") == 0))) {
          held_.clear();
          state_ = State::AfterDelimiter;
        } else if (h > kMostPreamble + b + 2) {
          return Fail("the answer has no boundary line in its first 1024 bytes");
        }
        break;
      }
      case State::AfterDelimiter:
        // A single dash may be the first half of the closing "--", so the next byte decides.
        if (held_ == "-") break;
        if (held_ == "--") {
          if (part_ == 0) return Fail("the answer ends before its first part");
          held_.clear();
          state_ = State::Epilogue;
          break;
        }
        // The 2 leaves room for the line break after the most blanks allowed: 64 + 2 = 66 bytes.
        if (held_[0] == '-' || held_.size() > kMostPadding + 2)
          return Fail("a boundary of the answer is followed by other text");
        if (c == ' ' || c == '\t') break;
        if (c == '\r') break;
        if (c == '\n' && held_.size() >= 2 && held_[held_.size() - 2] == '\r') {
          held_.clear();
          state_ = State::Headers;
          break;
        }
        return Fail("a boundary of the answer is followed by other text");
      case State::Headers:
        if (held_.size() > kMostPartHeaders)
          return Fail("the headers of part " + std::to_string(part_ + 1) +
                      " are longer than 2048 bytes");
        // A lone line break is a part without headers; StartPart then reports the missing
        // Content-Range.
        if (held_ == "\r\n" ||
            (held_.size() >= 4 && held_.compare(held_.size() - 4, 4, "\r\n\r\n") == 0)) {
          if (!StartPart()) return Fail(problem_);
          // The callback gets the index from 0. Only after it agrees does part_ go up, so from
          // then on part_ is the current part's number counted from 1, as the message in Delimiter
          // uses it.
          if (!partStarts(part_)) return Outcome::Refused;
          ++part_;
          state_ = left_ > 0 ? State::Data : State::Delimiter;
        }
        break;
      case State::Delimiter: {
        const size_t at = held_.size() - 1;
        // Expects the line break and then boundary_, byte for byte. With "--abc" that is 7 bytes:
        // positions 0 and 1 are the line break, position 2 is boundary_[0]. The first byte that
        // differs breaks the answer, so a part longer than its range is caught here.
        const char want = at < 2 ? "\r\n"[at] : boundary_[at - 2];
        if (c != want)
          return Fail("part " + std::to_string(part_) + " is not followed by the boundary");
        if (held_.size() == boundary_.size() + 2) {
          held_.clear();
          state_ = State::AfterDelimiter;
        }
        break;
      }
      default: break;
    }
  }
  // The close delimiter may be the last bytes of the input, with no epilogue after it to report
  // the end.
  return state_ == State::Epilogue ? Outcome::Ended : Outcome::More;
}

int64_t MultipartBodyLimit(const std::vector<RangeSpan>& ranges) {
  // For two ranges the framing allowance is 1024 + 1024 + 2 * (2048 + 64 + 80) = 6432 bytes on top
  // of the ranges' own length.
  return RangesLength(ranges) + MultipartRanges::kMostPreamble + MultipartRanges::kMostEpilogue +
         static_cast<int64_t>(ranges.size()) *
             (MultipartRanges::kMostPartHeaders + MultipartRanges::kMostPadding + 80);
}

bool MultipartBody::Head(const AnswerHead& head) {
  // Other statuses go on unchecked, with no boundary taken; if their body reached Push, it would
  // be Broken.
  if (head.status == 206 && !parts_.TakeContentType(head.contentType)) {
    return Stop(BodyStop::OneRange, kHttpOneRange,
                u"a request for several ranges was answered with one range");
  }
  return next_->Head(head);
}

bool MultipartBody::Piece(const uint8_t* data, size_t size) {
  const MultipartRanges::Outcome outcome = parts_.Push(
      data, size,
      [this](size_t part) {
        if (!partStarts_ || partStarts_(part)) return true;
        // A reason that partStarts_ has already set is kept; the general write failure is only for
        // a callback that gave none.
        if (!Stopped()) Stop(BodyStop::Write, -1);
        return false;
      },
      [this](const uint8_t* bytes, size_t count) { return next_->Piece(bytes, count); });
  switch (outcome) {
    case MultipartRanges::Outcome::More:
    case MultipartRanges::Outcome::Ended: return true;
    case MultipartRanges::Outcome::Refused: return false;  // the callback set the reason
    case MultipartRanges::Outcome::Broken:
      return Stop(BodyStop::Parts, kHttpBadParts,
                  u"the multipart answer is not the ranges asked for: " +
                      Utf8ToWide(parts_.Problem()));
  }
  return false;
}

void MultipartBody::End(bool whole) {
  // The order matters: a stop for too many bytes is renamed first, and the other two cases apply
  // only to a body that came whole with no stop set. If 5 ranges were asked for, 3 parts and the
  // close delimiter give FewerParts, while 3 parts without it give Unfinished.
  if (Outcome().stop == BodyStop::Enough) {
    Stop(BodyStop::Enough, kHttpBadParts, u"the multipart answer is longer than the ranges asked for");
  } else if (!Stopped() && whole && parts_.EndedShort()) {
    Stop(BodyStop::FewerParts, kHttpFewerParts,
         FormatWide(u"the multipart answer holds %d of the %d ranges asked for",
                    static_cast<int>(parts_.PartsStarted()), static_cast<int>(parts_.Asked())));
  } else if (!Stopped() && whole && !parts_.Complete()) {
    Stop(BodyStop::Unfinished, kHttpTransportFailure,
         FormatWide(u"the multipart answer ends after %d of its parts",
                    static_cast<int>(parts_.PartsStarted())));
  }
  // The next stage hears of the end in each case, after the reason is set.
  next_->End(whole);
}
