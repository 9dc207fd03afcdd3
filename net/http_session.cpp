// The part of HttpSession both platforms share: the address kept for the log,
// the base path, the requests and the rules of their answers. The stack itself
// is the platform's (net/http_transport.h).
#include "net/http_session.h"

#include "base/format.h"
#include "net/body_sink.h"
#include "net/http_transport.h"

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

bool HttpSession::BeginRequest(const std::u16string& path) {
  lastFailure_.clear();
  lastAddress_ = origin_.empty() ? path : origin_ + basePath + path;
  if (handles_) return true;
  lastFailure_ = u"no open session";
  return false;
}

int HttpSession::Fetch(const std::u16string& path, const std::string& range, BodySink& sink) {
  const int result = ExchangeHttp(*handles_, basePath + path, range, sink, &lastFailure_);
  // The last, partial chunk; after a broken transfer too, so that what came is kept.
  sink.Finish();
  return sink.Result(result, &lastFailure_);
}

int HttpSession::Get(const std::u16string& path, std::string* body, size_t limit) {
  if (!BeginRequest(path)) return 0;
  BodySink sink(body, limit);
  return Fetch(path, std::string(), sink);
}

int HttpSession::GetToFile(const std::u16string& path, int64_t offset, plat::File& file,
                           Sha256Hasher& hasher, int64_t& fileCount,
                           std::atomic<int64_t>& sharedCount, int64_t expectedSize) {
  if (!BeginRequest(path)) return 0;
  BodySink sink(BodyFile{&file, &hasher, &fileCount, &sharedCount, expectedSize, false, rateLimit});
  // "Range: bytes=N-" for a resumed download.
  return Fetch(path, offset > 0 ? std::to_string(offset) + "-" : std::string(), sink);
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
      BodyFile{&file, &hasher, &fileCount, &sharedCount, last - first + 1, true, rateLimit});
  return Fetch(path, std::to_string(first) + "-" + std::to_string(last), sink);
}
