// The framing of an answer to a request for several ranges: only a body whose
// parts are exactly the ranges asked for, in order, gives its bytes, and every
// piece of framing is bounded.
#include "net/multipart_ranges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Feeds hand-built multipart bodies to MultipartRanges and records the outcome, the bytes of the
// parts and the two end flags. Feed offers the content type first, then pushes the body in pieces,
// and asks for the flags only after the last push. Bytes are handed on as they are read, so a body
// that breaks later may already have given some. RangeHeaderValue, which writes the request side,
// is checked on its own.
const std::vector<RangeSpan> kAsked = {{0, 3}, {10, 12}};

// The leading line break belongs to the delimiter and not to the data before it, so parts join
// with nothing between. The range "10-12" becomes "bytes 10-12/100"; range and data are not
// compared, so a case can make them disagree.
std::string Part(const std::string& boundary, const std::string& range, const std::string& data) {
  std::string part = "\r\n--";
  part += boundary;
  part += "\r\nContent-Type: application/octet-stream\r\nContent-Range: bytes ";
  part += range;
  part += "/100\r\n\r\n";
  part += data;
  return part;
}

// What nginx sends for kAsked.
std::string NginxBody(const std::string& boundary = "00000000001") {
  // The two dashes after the last boundary make it the close delimiter; without them it would open
  // a third part.
  return Part(boundary, "0-3", "abcd") + Part(boundary, "10-12", "xyz") + "\r\n--" + boundary +
         "--\r\n";
}

struct Fed {
  MultipartRanges::Outcome outcome = MultipartRanges::Outcome::More;
  std::string out;           // the parts' bytes, with "|" before each part
  bool complete = false;
  bool endedShort = false;
  std::string problem;
};

Fed Feed(const std::string& body, size_t piece, const std::vector<RangeSpan>& asked = kAsked,
         const std::u16string& type = u"multipart/byteranges; boundary=00000000001") {
  MultipartRanges parts(asked);
  Fed fed;
  // A refused content type ends the run before any Push, with "type" as the problem.
  if (!parts.TakeContentType(type)) {
    fed.problem = "type";
    return fed;
  }
  // Goes on after Ended, so bytes past the close delimiter are still pushed; in small pieces the
  // long epilogue turns to Broken only because of this.
  for (size_t at = 0; at < body.size() && (fed.outcome == MultipartRanges::Outcome::More ||
                                           fed.outcome == MultipartRanges::Outcome::Ended);
       at += piece) {
    const size_t size = std::min(piece, body.size() - at);
    fed.outcome = parts.Push(
        reinterpret_cast<const uint8_t*>(body.data() + at), size,
        [&](size_t i) {
          // The index counts from 0 while the problem texts count from 1: "|0" in out is "part 1"
          // in a problem.
          fed.out += '|';
          fed.out += std::to_string(i);
          return true;
        },
        [&](const uint8_t* data, size_t count) {
          fed.out.append(reinterpret_cast<const char*>(data), count);
          return true;
        });
  }
  fed.complete = parts.Complete();
  fed.endedShort = parts.EndedShort();
  fed.problem = parts.Problem();
  return fed;
}

}  // namespace

// The type and the parameter name match in either letter case, and a quoted boundary may hold a
// space. The long boundary has 71 characters, one past MIME's limit of 70.
TEST(MultipartRanges, ContentTypes) {
  struct Case {
    const char16_t* type;
    bool taken;
  } cases[] = {
      {u"multipart/byteranges; boundary=00000000001", true},
      {u"Multipart/ByteRanges;boundary=\"a b'c\"", true},
      {u"multipart/byteranges; charset=x; BOUNDARY=q", true},
      {u"multipart/byteranges", false},
      {u"multipart/byteranges; boundary=", false},
      {u"multipart/mixed; boundary=x", false},
      {u"application/octet-stream", false},
      {u"", false},
      {u"multipart/byteranges; boundary=0123456789012345678901234567890123456789012345678901234567890123456789x",
       false},
      {u"multipart/byteranges; boundary=\u00e9", false},
  };
  for (const Case& c : cases) {
    MultipartRanges parts(kAsked);
    // The rows have no names, so the pointer difference prints the row's index, from 0.
    EXPECT_EQ(parts.TakeContentType(c.type), c.taken) << &c - cases;
  }
}

TEST(MultipartRanges, Answers) {
  const std::string good = NginxBody();
  const std::string close = "\r\n--00000000001--\r\n";
  struct Case {
    const char* name;
    std::string body;
    MultipartRanges::Outcome outcome;
    const char* out;      // the bytes handed on
    bool complete;
    const char* problem;  // a part of the problem's text
  } cases[] = {
      {"as nginx sends it", good, MultipartRanges::Outcome::Ended, "|0abcd|1xyz", true, ""},
      {"no blank line before the first boundary, padding after one",
       "--00000000001  \r\nContent-Range: bytes 0-3/*\r\n\r\nabcd" +
           Part("00000000001", "10-12", "xyz") + close,
       MultipartRanges::Outcome::Ended, "|0abcd|1xyz", true, ""},
      {"a preamble", "ignored text\r\n--00000000001\r\nContent-Range: bytes 0-3/100\r\n\r\nabcd" +
                         Part("00000000001", "10-12", "xyz") + close,
       MultipartRanges::Outcome::Ended, "|0abcd|1xyz", true, ""},
      {"wrong boundary", NginxBody("00000000002"), MultipartRanges::Outcome::More, "", false, ""},
      {"parts out of order",
       Part("00000000001", "10-12", "xyz") + Part("00000000001", "0-3", "abcd") + close,
       MultipartRanges::Outcome::Broken, "", false, "part 1 is bytes 10-12, not the range asked for (0-3)"},
      {"a range not asked for",
       Part("00000000001", "0-3", "abcd") + Part("00000000001", "10-13", "xyzw") + close,
       MultipartRanges::Outcome::Broken, "|0abcd", false, "part 2 is bytes 10-13"},
      // A server that gives fewer parts an answer than asked for (lighttpd: 10).
      {"the first part of two, then the close", Part("00000000001", "0-3", "abcd") + close,
       MultipartRanges::Outcome::Ended, "|0abcd", false, ""},
      {"the close before any part", close, MultipartRanges::Outcome::Broken, "", false,
       "ends before its first part"},
      {"the second part alone", Part("00000000001", "10-12", "xyz") + close,
       MultipartRanges::Outcome::Broken, "", false, "part 1 is bytes 10-12"},
      {"a part more than asked for",
       Part("00000000001", "0-3", "abcd") + Part("00000000001", "10-12", "xyz") +
           Part("00000000001", "20-20", "q") + close,
       MultipartRanges::Outcome::Broken, "|0abcd|1xyz", false, "more parts than the 2 ranges"},
      {"a part without Content-Range", "\r\n--00000000001\r\nContent-Type: x\r\n\r\nabcd" + close,
       MultipartRanges::Outcome::Broken, "", false, "has no Content-Range"},
      {"a Content-Range that does not read",
       "\r\n--00000000001\r\nContent-Range: bytes 3-0/100\r\n\r\n" + close,
       MultipartRanges::Outcome::Broken, "", false, "does not read"},
      {"oversized part headers",
       "\r\n--00000000001\r\nX: " + std::string(3000, 'a') + "\r\nContent-Range: bytes 0-3/100\r\n\r\nabcd",
       MultipartRanges::Outcome::Broken, "", false, "longer than 2048 bytes"},
      {"a long preamble", std::string(5000, 'p') + good, MultipartRanges::Outcome::Broken, "",
       false, "no boundary line"},
      {"data longer than its range",
       Part("00000000001", "0-3", "abcde") + Part("00000000001", "10-12", "xyz") + close,
       MultipartRanges::Outcome::Broken, "|0abcd", false, "part 1 is not followed by the boundary"},
      {"truncated in a part", good.substr(0, good.find("xyz") + 1), MultipartRanges::Outcome::More,
       "|0abcd|1x", false, ""},
      {"truncated before the close delimiter", good.substr(0, good.size() - 4),
       MultipartRanges::Outcome::More, "|0abcd|1xyz", false, ""},
      {"a long epilogue", good + std::string(2000, 'e'), MultipartRanges::Outcome::Broken,
       "|0abcd|1xyz", false, "after its last part"},
  };
  for (const Case& c : cases) {
    // Single bytes split each delimiter and header at every point, and the last size takes the
    // body in one Push; the result must not depend on where the pieces fall.
    for (size_t piece : {size_t{1}, size_t{7}, c.body.size()}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      Fed fed = Feed(c.body, piece);
      EXPECT_EQ(fed.outcome, c.outcome);
      // A Broken row can still have bytes here: five bytes sent for the range 0-3 hand on "abcd"
      // before the missing boundary is noticed.
      EXPECT_EQ(fed.out, c.out);
      // Having all the bytes is not enough: the body cut 4 bytes before its end gives both parts
      // but lacks the closing dashes, so it stays at More and is not complete.
      EXPECT_EQ(fed.complete, c.complete);
      // Short means a proper close after fewer parts than asked for, but at least one. A truncated
      // body stays at More and a close before any part is Broken, so neither counts.
      EXPECT_EQ(fed.endedShort, c.outcome == MultipartRanges::Outcome::Ended && !c.complete);
      EXPECT_NE(fed.problem.find(c.problem), std::string::npos) << fed.problem;
    }
  }
}

TEST(MultipartRanges, RangeHeaders) {
  std::vector<RangeSpan> fifty, fiftyOne;
  for (int64_t i = 0; i < 51; ++i) {
    // The ranges leave gaps, 0-1 and then 10-11, so the list of 51 is refused for its count alone
    // and not for touching ranges.
    if (i < 50) fifty.push_back({i * 10, i * 10 + 1});
    fiftyOne.push_back({i * 10, i * 10 + 1});
  }
  EXPECT_EQ(RangeHeaderValue({{0, 3}, {10, 12}}), "0-3,10-12");
  EXPECT_EQ(RangeHeaderValue(fifty).substr(0, 12), "0-1,10-11,20");
  EXPECT_EQ(RangeHeaderValue(fiftyOne), "");
  EXPECT_EQ(RangeHeaderValue({{0, 3}, {4, 12}}), "");     // touching: one range
  EXPECT_EQ(RangeHeaderValue({{10, 12}, {0, 3}}), "");    // out of order
  // The range ends before it starts, so it holds no byte and no header value is written.
  EXPECT_EQ(RangeHeaderValue({{5, 3}}), "");
  EXPECT_EQ(RangeHeaderValue({}), "");
}
