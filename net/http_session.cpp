// The part of HttpSession both platforms share: the address kept for the log,
// the base path, the requests and the rules of their answers. The stack itself
// is the platform's (net/http_transport.h).
#include "net/http_session.h"

#include <chrono>

#include "base/format.h"
#include "net/body_chains.h"
#include "net/body_intake.h"
#include "net/http_result.h"
#include "net/http_transport.h"
#include "net/inflate_stage.h"
#include "net/round_trips.h"
#include "net/shown_address.h"
#include "platform/fs.h"

HttpSession::HttpSession() = default;

HttpSession::~HttpSession() { Close(); }

bool HttpSession::Open(const std::u16string& address) {
  Close();
  address_ = address;
  ranges_ = RangeDialect();  // another server, perhaps
  HttpAddress split;
  if (!SplitHttpAddress(address, &split)) return false;
  secure = split.secure;
  basePath = split.path;
  // Every request path begins with "/".
  while (!basePath.empty() && basePath.back() == u'/') basePath.pop_back();
  const bool defaultPort = split.port == (secure ? 443 : 80);
  origin_ = std::u16string(secure ? u"https://" : u"http://") + split.host +
            (defaultPort ? u"" : FormatWide(u":%d", split.port));
  handles_ = OpenHttpHandles(split, timeoutMs, proxy);
  return handles_ != nullptr;
}

// What was learned of the link, the refusal of several ranges and the last request's outcome are
// kept, so they outlast a Close and a new Open on the same object.
void HttpSession::Close() {
  handles_.reset();
  origin_.clear();
  basePath.clear();
}

namespace {

// The bodies are checked byte for byte as the server holds them.
const std::vector<std::string> kContentHeaders = {"Accept-Encoding: identity"};
// Caches on the way (a CDN, Varnish, a player's squid) revalidate with the
// origin, so that a new list is seen at once.
const std::vector<std::string> kFreshHeaders = {"Accept-Encoding: identity",
                                                "Cache-Control: no-cache", "Pragma: no-cache"};

// The code of a request's end: what stopped its body, or none (the
// transport's own end: an answer, or 0 when it failed).
ErrorCode RequestEndCode(BodyStop stop, int result, uint32_t writeError) {
  switch (stop) {
    case BodyStop::None:
    case BodyStop::Status: return result == kHttpTransportFailure ? ErrorCode::NoAnswer
                                                                 : ErrorCode::None;
    case BodyStop::Enough: return result == kHttpBadParts ? ErrorCode::BadParts : ErrorCode::None;
    case BodyStop::Limit: return ErrorCode::BodyTooLong;
    case BodyStop::Write:
      return plat::IsDiskFullError(writeError) ? ErrorCode::DiskFull : ErrorCode::WriteFailed;
    case BodyStop::Quit: return ErrorCode::Stopped;
    case BodyStop::Corrupt: return ErrorCode::BodyCorrupt;
    case BodyStop::Encoding: return ErrorCode::BodyEncoded;
    case BodyStop::Stalled: return ErrorCode::Stalled;
    case BodyStop::Parts: return ErrorCode::BadParts;
    case BodyStop::OneRange: return ErrorCode::OneRange;
    case BodyStop::Unfinished: return ErrorCode::NoAnswer;
    case BodyStop::FewerParts: return ErrorCode::None;
  }
  return ErrorCode::NoAnswer;
}

}  // namespace

bool HttpSession::BeginRequest(const std::u16string& path) {
  lastError_ = Error();
  lastAddress_ = origin_.empty() ? path : origin_ + basePath + path;
  if (handles_) return true;
  lastError_ = NamedError(ErrorCode::NoSession, lastAddress_);
  lastError_.call = "GET";
  return false;
}

int HttpSession::Send(const HttpRequest& request, BodyStage& body) {
  if (!BeginRequest(request.path)) return 0;
  std::string range;
  std::u16string failure;
  if (!RequestRange(request, &range, &failure)) {
    NoteError(ErrorCode::NoAnswer, std::move(failure), 0);
    return 0;
  }
  BodyIntake sink(body);
  const auto sent = std::chrono::steady_clock::now();
  NoteRequestSent();
  const int transport = ExchangeHttp(*handles_, basePath + request.path + request.query, range,
                                     request.fresh ? kFreshHeaders : kContentHeaders, sink,
                                     &failure);
  // The last, partial chunk; after a broken transfer too, so that what came is kept.
  int result = sink.Finish(transport, &failure);
  if (sink.HeadTaken()) NoteLink(sent, sink.HeadTakenAt(), sink.BodyBytes());
  NoteError(RequestEndCode(sink.Stopped(), result, sink.WriteError()), std::move(failure),
            sink.Stopped() == BodyStop::Write ? sink.WriteError() : 0);
  if (request.ranges.size() > 1 && result == 416 &&
      RangesWithinAnswer(request.ranges, sink.Head().contentRange))
    result = kHttpSeveralRefused;
  if (sink.HeadTaken()) LearnRangeDialect(&ranges_, request.ranges, sink.Head(), result);
  return result;
}

void HttpSession::TakePartsGiven(size_t parts) {
  TakeFewerParts(&ranges_, parts);
}

std::u16string HttpSession::LastFailure() const {
  return TextWithoutSecrets(ErrorText(lastError_), {address_, proxy});
}

void HttpSession::NoteError(ErrorCode code, std::u16string failure, uint32_t system) {
  lastError_ = DescribedError(code, std::move(failure));
  if (code == ErrorCode::None) return;
  lastError_.call = "GET";
  lastError_.subject = lastAddress_;
  lastError_.system = system;
}

void HttpSession::NoteLink(std::chrono::steady_clock::time_point sent,
                           std::chrono::steady_clock::time_point headAt, int64_t bodyBytes) {
  if (headAt < sent) return;
  const double answer = std::chrono::duration<double>(headAt - sent).count();
  if (seen_.leastAnswerSeconds <= 0 || answer < seen_.leastAnswerSeconds)
    seen_.leastAnswerSeconds = answer > 0 ? answer : 1e-6;
  if (bodyBytes >= kLinkSampleBytes) {
    seen_.bodyBytes += bodyBytes;
    seen_.bodySeconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - headAt).count();
  }
}

int GetToMemory(HttpSession& session, const HttpRequest& request, std::string* body, size_t limit,
                RateLimit* rateLimit) {
  MemoryChain chain(body, limit, rateLimit, session.stall);
  return session.Send(request, chain.First());
}

int GetToFile(HttpSession& session, const HttpRequest& request, const BodyFile& target,
              int64_t expectedSize, const std::function<Sha256Hasher*()>& restartWhole) {
  FileSink sink(target, expectedSize, request.ranges.empty() ? nullptr : restartWhole);
  FileChainFront front(sink, {.rateLimit = session.rateLimit, .stall = session.stall});
  return session.Send(request, front.First());
}

int GetInflatedToFile(HttpSession& session, const HttpRequest& request, const BodyFile& target,
                      int64_t expectedSize, int64_t bodyLimit) {
  FileSink sink(target, expectedSize);
  InflateBody inflate(sink, expectedSize);
  FileChainFront front(
      inflate, {.rateLimit = session.rateLimit, .stall = session.stall, .bodyLimit = bodyLimit});
  return session.Send(request, front.First());
}

int GetRangesToFile(HttpSession& session, const HttpRequest& request, const BodyFile& target,
                    const BeforePart& beforePart) {
  FileSink sink(target, RangesLength(request.ranges));
  const FileRules rules{.takesWhole = false, .rateLimit = session.rateLimit, .stall = session.stall};
  if (request.ranges.size() < 2) {
    FileChainFront front(sink, rules);
    return session.Send(request, front.First());
  }
  const auto put = [&sink](const uint8_t* data, size_t size) { return sink.PutBeside(data, size); };
  MultipartBody parts(sink, request.ranges, [&](size_t part) {
    return !beforePart || beforePart(part, put);
  });
  FileRules multipart = rules;
  multipart.bodyLimit = MultipartBodyLimit(request.ranges);
  FileChainFront front(parts, multipart);
  const int result = session.Send(request, front.First());
  if (result == kHttpFewerParts) session.TakePartsGiven(parts.PartsGiven());
  return result;
}
