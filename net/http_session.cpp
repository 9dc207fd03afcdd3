// The part of HttpSession both platforms share: the address kept for the log,
// the base path, the requests and the rules of their answers. The stack itself
// is the platform's (net/http_transport.h).
#include "net/http_session.h"

#include <chrono>

#include "base/format.h"
#include "net/http_result.h"
#include "net/body_sink.h"
#include "net/http_transport.h"
#include "platform/fs.h"
#include "net/inflate_stage.h"

HttpSession::HttpSession() = default;

HttpSession::~HttpSession() { Close(); }

bool HttpSession::Open(const std::u16string& address) {
  Close();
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

}  // namespace

bool HttpSession::BeginRequest(const std::u16string& path) {
  lastFailure_.clear();
  lastDiskFull_ = false;
  lastAddress_ = origin_.empty() ? path : origin_ + basePath + path;
  if (handles_) return true;
  lastFailure_ = u"no open session";
  return false;
}

int HttpSession::Fetch(const std::u16string& path, const std::string& range,
                       const std::vector<std::string>& headers, BodySink& sink) {
  const auto sent = std::chrono::steady_clock::now();
  const int result = ExchangeHttp(*handles_, basePath + path, range, headers, sink, &lastFailure_);
  // The last, partial chunk; after a broken transfer too, so that what came is kept.
  sink.Finish();
  if (sink.StatusTaken() && sink.StatusTakenAt() >= sent) {
    const double answer = std::chrono::duration<double>(sink.StatusTakenAt() - sent).count();
    if (seen_.leastAnswerSeconds <= 0 || answer < seen_.leastAnswerSeconds)
      seen_.leastAnswerSeconds = answer > 0 ? answer : 1e-6;
    if (sink.BodyBytes() >= kLinkSampleBytes) {
      seen_.bodyBytes += sink.BodyBytes();
      seen_.bodySeconds +=
          std::chrono::duration<double>(std::chrono::steady_clock::now() - sink.StatusTakenAt())
              .count();
    }
  }
  lastDiskFull_ = sink.Stopped() == BodyStop::Write && plat::IsDiskFullError(sink.WriteError());
  return sink.Result(result, &lastFailure_);
}

int HttpSession::Get(const std::u16string& path, std::string* body, size_t limit, bool content) {
  if (!BeginRequest(path)) return 0;
  BodySink sink(body, limit, nullptr, stall);
  return Fetch(path, std::string(), content ? kContentHeaders : kFreshHeaders, sink);
}

int HttpSession::GetToFile(const std::u16string& path, int64_t offset, plat::File& file,
                           Sha256Hasher& hasher, int64_t& fileCount,
                           std::atomic<int64_t>& sharedCount, int64_t expectedSize,
                           const std::function<Sha256Hasher*()>& restartWhole) {
  if (!BeginRequest(path)) return 0;
  BodySink sink(BodyFile{&file, &hasher, &fileCount, &sharedCount, expectedSize, false, rateLimit,
                         stall, offset > 0 ? restartWhole : nullptr});
  // "Range: bytes=N-" for a resumed download.
  return Fetch(path, offset > 0 ? std::to_string(offset) + "-" : std::string(), kContentHeaders,
               sink);
}

int HttpSession::GetInflatedToFile(const std::u16string& path, plat::File& file,
                                   Sha256Hasher& hasher, int64_t& fileCount,
                                   std::atomic<int64_t>& sharedCount, int64_t expectedSize,
                                   int64_t bodyLimit) {
  if (!BeginRequest(path)) return 0;
  InflateStage inflate;
  BodyFile target{&file, &hasher, &fileCount, &sharedCount, expectedSize, false, rateLimit};
  target.inflate = &inflate;
  target.bodyLimit = bodyLimit;
  target.stall = stall;
  BodySink sink(target);
  return Fetch(path, std::string(), kContentHeaders, sink);
}

int HttpSession::GetRangeToFile(const std::u16string& path, int64_t first, int64_t last,
                                plat::File& file, Sha256Hasher& hasher, int64_t& fileCount,
                                std::atomic<int64_t>& sharedCount) {
  if (!BeginRequest(path)) return 0;
  if (first < 0 || last < first) {
    lastFailure_ = u"no such range";
    return 0;
  }
  BodySink sink(
      BodyFile{&file, &hasher, &fileCount, &sharedCount, last - first + 1, true, rateLimit, stall, nullptr});
  return Fetch(path, std::to_string(first) + "-" + std::to_string(last), kContentHeaders, sink);
}

int HttpSession::GetRangesToFile(
    const std::u16string& path, const std::vector<RangeSpan>& ranges, plat::File& file,
    Sha256Hasher& hasher, int64_t& fileCount, std::atomic<int64_t>& sharedCount,
    const std::function<bool(size_t, const std::function<bool(const uint8_t*, size_t)>&)>&
        beforePart) {
  if (!BeginRequest(path)) return 0;
  const std::string header = RangeHeaderValue(ranges);
  if (ranges.size() < 2 || header.empty()) {
    lastFailure_ = u"no such set of ranges";
    return 0;
  }
  int64_t wanted = 0;
  for (const RangeSpan& range : ranges) wanted += range.last - range.first + 1;
  MultipartRanges parts(ranges);
  BodyFile target{&file, &hasher, &fileCount, &sharedCount, wanted, true, rateLimit, stall, nullptr};
  target.parts = &parts;
  target.beforePart = beforePart;
  // The parts' bytes and, for each, at most its framing.
  target.bodyLimit = wanted + MultipartRanges::kMostPreamble + MultipartRanges::kMostEpilogue +
                     static_cast<int64_t>(ranges.size()) *
                         (MultipartRanges::kMostPartHeaders + MultipartRanges::kMostPadding + 80);
  BodySink sink(target);
  const int result = Fetch(path, header, kContentHeaders, sink);
  if (result == 200 || result == kHttpOneRange) multiRangeRefused_ = true;
  return result;
}

int HttpSession::GetPart(const std::u16string& path, int64_t first, int64_t last,
                         std::string* body, size_t limit) {
  if (!BeginRequest(path)) return 0;
  if (first >= 0 && last < first) {
    lastFailure_ = u"no such range";
    return 0;
  }
  BodySink sink(body, limit, rateLimit, stall);
  return Fetch(path, first < 0 ? std::string() : std::to_string(first) + "-" + std::to_string(last),
               kContentHeaders, sink);
}
