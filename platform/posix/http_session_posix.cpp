// HttpSession on libcurl: one easy handle per session, so that requests to the
// same host reuse the connection.
#include <curl/curl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/format.h"
#include "base/text.h"
#include "core/status_board.h"
#include "net/http_session.h"

namespace {

constexpr char kUserAgent[] = "VorandLauncher/1";
constexpr long kResolveTimeoutMs = 10000;
constexpr long kConnectTimeoutMs = 10000;
constexpr long kReceiveTimeoutSeconds = 60;
constexpr long kBufferSize = 65536;
constexpr size_t kMaxHostUnits = 255;
constexpr size_t kMaxPathUnits = 1023;
constexpr auto kQuietBeforeQuit = std::chrono::milliseconds(500);

void GlobalInitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool StartsWithNoCase(const std::u16string& text, const char* prefix) {
  size_t i = 0;
  for (; prefix[i]; ++i) {
    if (i >= text.size()) return false;
    char16_t unit = text[i];
    if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit - u'A' + u'a');
    if (unit != static_cast<char16_t>(prefix[i])) return false;
  }
  return true;
}

struct SplitAddress {
  bool secure = false;
  std::u16string host;  // as written, brackets of an IPv6 literal included
  int port = 0;
  std::u16string path;
};

// Splits "http[s]://[user[:password]@]host[:port][/path]" as the Windows URL
// splitter does for the parts the launcher asks for: a host of at most 255
// units and a path of at most 1023, a port of 1 to 65535.
bool Split(const std::u16string& address, SplitAddress* out) {
  size_t rest;
  if (StartsWithNoCase(address, "https://")) {
    out->secure = true;
    out->port = 443;
    rest = 8;
  } else if (StartsWithNoCase(address, "http://")) {
    out->secure = false;
    out->port = 80;
    rest = 7;
  } else {
    return false;
  }
  size_t slash = address.find(u'/', rest);
  size_t authorityEnd = slash == std::u16string::npos ? address.size() : slash;
  std::u16string authority = address.substr(rest, authorityEnd - rest);
  size_t at = authority.rfind(u'@');
  if (at != std::u16string::npos) authority.erase(0, at + 1);
  size_t portStart = std::u16string::npos;
  if (!authority.empty() && authority[0] == u'[') {
    size_t close = authority.find(u']');
    if (close == std::u16string::npos) return false;
    out->host = authority.substr(0, close + 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != u':') return false;
      portStart = close + 2;
    }
  } else {
    size_t colon = authority.find(u':');
    out->host = authority.substr(0, colon);
    if (colon != std::u16string::npos) portStart = colon + 1;
  }
  if (out->host.empty() || out->host.size() > kMaxHostUnits) return false;
  for (char16_t unit : out->host) {
    if (unit < 0x21 || unit == 0x7F) return false;
  }
  if (portStart != std::u16string::npos && portStart < authority.size()) {
    long port = 0;
    for (size_t i = portStart; i < authority.size(); ++i) {
      char16_t unit = authority[i];
      if (unit < u'0' || unit > u'9') return false;
      port = port * 10 + (unit - u'0');
      if (port > 65535) return false;
    }
    if (port == 0) return false;
    out->port = static_cast<int>(port);
  }
  out->path = slash == std::u16string::npos ? std::u16string() : address.substr(slash);
  return out->path.size() <= kMaxPathUnits;
}

// Feeds a hasher on a thread of its own, so that hashing a download overlaps
// with receiving and writing it instead of adding to them. The first bytes of a
// body are hashed inline: a small file is done before a thread would have
// started, and only a large one pays for the thread and its buffers. The hasher
// belongs to the pipeline from construction until Finish, which has fed every
// chunk.
class HashPipeline {
 public:
  explicit HashPipeline(Sha256Hasher& hasher) : hasher_(hasher) {}
  ~HashPipeline() { Finish(); }
  HashPipeline(const HashPipeline&) = delete;
  HashPipeline& operator=(const HashPipeline&) = delete;

  // Hashes inline up to kInlineBytes; after that copies the bytes into the
  // slot being filled, and a full slot goes to the worker. Chunks are gathered
  // so that the threads meet rarely.
  void Feed(const void* data, size_t size) {
    if (!worker_.joinable()) {
      if (inlineBytes_ + size <= kInlineBytes) {
        hasher_.Feed(data, size);
        inlineBytes_ += size;
        return;
      }
      StartWorker();
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
      if (!filling_) TakeFreeSlot();
      size_t piece = kSlotSize - filling_->size;
      if (piece > size) piece = size;
      std::memcpy(filling_->data.get() + filling_->size, bytes, piece);
      filling_->size += piece;
      bytes += piece;
      size -= piece;
      if (filling_->size == kSlotSize) Queue();
    }
  }

  // Waits until every byte has been fed to the hasher.
  void Finish() {
    if (!worker_.joinable()) return;
    if (filling_ && filling_->size > 0) Queue();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
    }
    workReady_.notify_one();
    worker_.join();
  }

 private:
  static constexpr size_t kSlots = 8;
  static constexpr size_t kSlotSize = 64 * 1024;
  static constexpr size_t kInlineBytes = 1024 * 1024;
  struct Slot {
    std::unique_ptr<uint8_t[]> data;
    size_t size = 0;
  };

  void StartWorker() {
    slots_.resize(kSlots);
    for (auto& slot : slots_) slot.data.reset(new uint8_t[kSlotSize]);
    worker_ = std::thread([this] { Work(); });
  }

  // The slot after the queued ones is the producer's alone until queued.
  void TakeFreeSlot() {
    std::unique_lock<std::mutex> lock(mutex_);
    slotFree_.wait(lock, [this] { return queued_ < kSlots; });
    filling_ = &slots_[(head_ + queued_) % kSlots];
    filling_->size = 0;
  }

  void Queue() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++queued_;
    }
    filling_ = nullptr;
    workReady_.notify_one();
  }

  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      workReady_.wait(lock, [this] { return queued_ > 0 || closing_; });
      if (queued_ == 0) return;
      Slot& slot = slots_[head_];
      lock.unlock();
      hasher_.Feed(slot.data.get(), slot.size);
      lock.lock();
      head_ = (head_ + 1) % kSlots;
      --queued_;
      slotFree_.notify_one();
    }
  }

  Sha256Hasher& hasher_;
  std::vector<Slot> slots_;
  Slot* filling_ = nullptr;
  std::mutex mutex_;
  std::condition_variable workReady_;
  std::condition_variable slotFree_;
  size_t head_ = 0;
  size_t queued_ = 0;
  bool closing_ = false;
  size_t inlineBytes_ = 0;
  std::thread worker_;
};

enum class Stop { None, Status, Limit, Write, Quit, Enough };

// What one request's write callback needs.
struct Transfer {
  CURL* easy = nullptr;
  bool statusChecked = false;
  long status = 0;
  Stop stop = Stop::None;
  // Get
  std::string* body = nullptr;
  size_t limit = 0;
  size_t received = 0;
  // GetToFile
  plat::File* file = nullptr;
  HashPipeline* hasher = nullptr;
  int64_t* fileCount = nullptr;
  std::atomic<int64_t>* sharedCount = nullptr;
  int64_t expectedSize = 0;
  bool refuseWhole = false;  // a ranged request: a 200 answer is not read
  RateLimit* rateLimit = nullptr;
  std::chrono::steady_clock::time_point lastData = std::chrono::steady_clock::now();
  // libcurl hands over at most 16 KiB at a time; they are gathered into one
  // 64 KiB chunk, which is written, hashed and counted as a whole.
  std::unique_ptr<uint8_t[]> chunk;
  size_t chunkFill = 0;
};

bool IsSuccess(long status) { return status == 200 || status == 206; }

// libcurl's own words for a failed transfer, its detail and, when a
// certificate was refused, OpenSSL's verdict on it.
std::u16string CurlFailure(CURL* easy, CURLcode code, const char* detail) {
  std::u16string text = FormatWide(u"curl error %d: %s", static_cast<int>(code),
                                   Utf8ToWide(curl_easy_strerror(code)));
  if (detail[0]) text += u" (" + Utf8ToWide(detail) + u")";
  // libcurl keeps a verify result that is not "ok" from the start of every TLS
  // connection, so it speaks of the certificate only when the certificate
  // was what failed.
  long verify = X509_V_OK;
  if (code == CURLE_PEER_FAILED_VERIFICATION &&
      curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verify) == CURLE_OK && verify != X509_V_OK) {
    text += FormatWide(u", certificate verify result %d: %s", static_cast<int>(verify),
                       Utf8ToWide(X509_verify_cert_error_string(verify)));
  }
  return text;
}

// Writes the gathered chunk to the file, feeds it to the hasher and adds it to
// both counts; false (with the reason in stop) when the transfer must end.
bool DeliverChunk(Transfer& t) {
  size_t size = t.chunkFill;
  t.chunkFill = 0;
  if (size == 0) return true;
  size_t written = 0;
  if (!t.file->Write(t.chunk.get(), size, &written) || written != size) {
    t.stop = Stop::Write;
    return false;
  }
  t.hasher->Feed(t.chunk.get(), size);
  *t.fileCount += static_cast<int64_t>(size);
  t.sharedCount->fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed);
  if (QuitRequested.load()) {
    t.stop = Stop::Quit;
    return false;
  }
  if (*t.fileCount > t.expectedSize) {
    t.stop = Stop::Enough;  // more than the listed size: the caller finds it wrong
    return false;
  }
  return true;
}

// Called by libcurl at least once a second, also while nothing arrives. While
// bytes flow, quitting ends the transfer after the chunk in hand; a transfer
// that has brought nothing for half a second is ended from here (a non-zero
// answer), so that quitting never waits for a silent server.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  Transfer& t = *static_cast<Transfer*>(user);
  if (!t.file || !QuitRequested.load()) return 0;
  if (std::chrono::steady_clock::now() - t.lastData < kQuietBeforeQuit) return 0;
  t.stop = Stop::Quit;
  return 1;
}

// Returning fewer bytes than given makes libcurl end the transfer.
size_t OnBody(char* data, size_t one, size_t size, void* user) {
  Transfer& t = *static_cast<Transfer*>(user);
  if (!t.statusChecked) {
    t.statusChecked = true;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &t.status);
    if (!IsSuccess(t.status) || (t.refuseWhole && t.status == 200)) {
      t.stop = Stop::Status;  // the body of another status is not read
      return 0;
    }
  }
  if (size == 0) return 0;
  t.lastData = std::chrono::steady_clock::now();
  if (t.body) {
    if (size > t.limit - t.received) {
      t.stop = Stop::Limit;
      return 0;
    }
    t.body->append(data, size);
    t.received += size;
    return size;
  }
  if (t.rateLimit) {
    t.rateLimit->Take(static_cast<int64_t>(size));
    if (QuitRequested.load()) {
      t.stop = Stop::Quit;
      return 0;
    }
  }
  size_t taken = 0;
  while (taken < size) {
    size_t piece = std::min(size - taken, static_cast<size_t>(kBufferSize) - t.chunkFill);
    std::memcpy(t.chunk.get() + t.chunkFill, data + taken, piece);
    t.chunkFill += piece;
    taken += piece;
    if (t.chunkFill == static_cast<size_t>(kBufferSize) && !DeliverChunk(t)) return 0;
  }
  if (QuitRequested.load()) {
    // A slow body fills a chunk rarely: the bytes in hand are kept and the
    // transfer ends now.
    if (DeliverChunk(t)) t.stop = Stop::Quit;
    return 0;
  }
  return size;
}

}  // namespace

struct HttpSession::Handles {
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::string origin;  // "http://host:port"
  std::u16string shownOrigin;  // the same without a default port, for the log
  char errorText[CURL_ERROR_SIZE] = {};
  std::u16string* failure = nullptr;  // the session's last failure

  // Runs one GET of basePath + path, with "Range: bytes=<range>" unless the
  // range is empty; the request's result. A result of 0 leaves its reason in
  // *failure.
  int Run(const std::u16string& fullPath, const std::string& range, Transfer& transfer) {
    std::string url = origin + WideToUtf8(fullPath);
    errorText[0] = '\0';
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_RANGE, range.empty() ? nullptr : range.c_str());
    transfer.easy = easy;
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
    CURLcode code = curl_easy_perform(easy);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, nullptr);
    // The last, partial chunk; after a broken transfer too, so that what came is kept.
    if (transfer.file && transfer.stop == Stop::None) DeliverChunk(transfer);
    switch (transfer.stop) {
      case Stop::Status: return static_cast<int>(transfer.status);
      case Stop::Limit:
        *failure = FormatWide(u"the answer is longer than %llu bytes",
                              static_cast<unsigned long long>(transfer.limit));
        return 0;
      case Stop::Write:
      case Stop::Quit: return -1;
      case Stop::Enough: return static_cast<int>(transfer.status);
      case Stop::None: break;
    }
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (status > 0 && !IsSuccess(status)) return static_cast<int>(status);  // no body came
    if (code != CURLE_OK) {
      *failure = CurlFailure(easy, code, errorText);
      return 0;
    }
    if (status == 0) *failure = u"the answer carries no HTTP status";
    return static_cast<int>(status);
  }
};

HttpSession::HttpSession() = default;

HttpSession::~HttpSession() { Close(); }

bool HttpSession::Open(const std::u16string& address) {
  Close();
  SplitAddress split;
  if (!Split(address, &split)) return false;
  secure = split.secure;
  basePath = split.path;
  while (!basePath.empty() && basePath.back() == u'/') basePath.pop_back();

  GlobalInitOnce();
  handles_ = std::make_unique<Handles>();
  handles_->origin = std::string(secure ? "https://" : "http://") + WideToUtf8(split.host) + ":" +
                     std::to_string(split.port);
  handles_->failure = &lastFailure_;
  const bool defaultPort = split.port == (secure ? 443 : 80);
  handles_->shownOrigin = std::u16string(secure ? u"https://" : u"http://") + split.host +
                          (defaultPort ? u"" : FormatWide(u":%d", split.port));
  CURL* easy = curl_easy_init();
  if (!easy) return false;
  handles_->easy = easy;
  // No header beyond the request line, host, user agent and a resumed range.
  handles_->headers = curl_slist_append(nullptr, "Accept:");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, handles_->headers);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, handles_->errorText);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kBufferSize);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  // libcurl has one limit for name resolution and connecting together.
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, kResolveTimeoutMs + kConnectTimeoutMs);
  // Like the receive timeout: a transfer that brings nothing for 60 s fails.
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, kReceiveTimeoutSeconds);
  if (timeoutMs > 0) {
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeoutMs));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>((timeoutMs + 999) / 1000));
  }
  // Redirects are followed as the Windows stack does by default: at most 10,
  // never from https down to http.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  return true;
}

void HttpSession::Close() {
  if (handles_) {
    if (handles_->easy) curl_easy_cleanup(handles_->easy);
    curl_slist_free_all(handles_->headers);
    handles_.reset();
  }
  basePath.clear();
}

bool HttpSession::BeginRequest(const std::u16string& path) {
  lastFailure_.clear();
  lastAddress_ = handles_ ? handles_->shownOrigin + basePath + path : path;
  if (handles_ && handles_->easy) return true;
  lastFailure_ = u"no open session";
  return false;
}

int HttpSession::Get(const std::u16string& path, std::string* body, size_t limit) {
  if (!BeginRequest(path)) return 0;
  Transfer transfer;
  transfer.body = body;
  transfer.limit = limit;
  return handles_->Run(basePath + path, std::string(), transfer);
}

namespace {

int ToFile(HttpSession::Handles& handles, const std::u16string& fullPath, const std::string& range,
           bool refuseWhole, plat::File& file, Sha256Hasher& hasher, int64_t& fileCount,
           std::atomic<int64_t>& sharedCount, int64_t expectedSize, RateLimit* rateLimit) {
  Transfer transfer;
  HashPipeline pipeline(hasher);
  transfer.chunk.reset(new uint8_t[kBufferSize]);
  transfer.file = &file;
  transfer.hasher = &pipeline;
  transfer.fileCount = &fileCount;
  transfer.sharedCount = &sharedCount;
  transfer.expectedSize = expectedSize;
  transfer.refuseWhole = refuseWhole;
  transfer.rateLimit = rateLimit;
  int result = handles.Run(fullPath, range, transfer);
  pipeline.Finish();
  return result;
}

}  // namespace

int HttpSession::GetToFile(const std::u16string& path, int64_t offset, plat::File& file,
                           Sha256Hasher& hasher, int64_t& fileCount,
                           std::atomic<int64_t>& sharedCount, int64_t expectedSize) {
  if (!BeginRequest(path)) return 0;
  // "Range: bytes=N-" for a resumed download.
  std::string range = offset > 0 ? std::to_string(offset) + "-" : std::string();
  return ToFile(*handles_, basePath + path, range, false, file, hasher, fileCount, sharedCount,
                expectedSize, rateLimit);
}

int HttpSession::GetRangeToFile(const std::u16string& path, int64_t first, int64_t last,
                                plat::File& file, Sha256Hasher& hasher, int64_t& fileCount,
                                std::atomic<int64_t>& sharedCount) {
  if (!BeginRequest(path)) return 0;
  if (first < 0 || last < first) {
    lastFailure_ = u"no such range";
    return 0;
  }
  std::string range = std::to_string(first) + "-" + std::to_string(last);
  return ToFile(*handles_, basePath + path, range, true, file, hasher, fileCount, sharedCount,
                last - first + 1, rateLimit);
}
