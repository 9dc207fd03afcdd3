// HttpSession's stack on libcurl (net/http_transport.h): one easy handle per
// session, all of them sharing one cache of connections, TLS sessions and
// names while any is open, so that a request reuses an idle connection to its
// host whichever session opened it, and a new connection resumes the host's
// TLS session instead of a full handshake.
#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <chrono>
#include <memory>
#include <mutex>

#include "base/format.h"
#include "base/text.h"
#include "net/http_transport.h"
#include "net/round_trips.h"

namespace {

constexpr char kUserAgent[] = "VorandLauncher/1";
constexpr long kResolveTimeoutMs = 10000;
constexpr long kConnectTimeoutMs = 10000;
constexpr long kReceiveTimeoutSeconds = 60;
constexpr size_t kMaxHostUnits = 255;
constexpr size_t kMaxPathUnits = 1023;
constexpr auto kQuietBeforeQuit = std::chrono::milliseconds(500);
constexpr long kMostSharedConnections = 64;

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

// The cache the open sessions share, made with the first and freed with the
// last, so that a run's connections end with it.
struct SharedCache {
  std::mutex lock;  // over users and share
  int users = 0;
  CURLSH* share = nullptr;
  std::mutex parts[CURL_LOCK_DATA_LAST];
};

SharedCache& Shared() {
  static SharedCache cache;
  return cache;
}

void LockPart(CURL*, curl_lock_data part, curl_lock_access, void*) {
  Shared().parts[part].lock();
}

void UnlockPart(CURL*, curl_lock_data part, void*) { Shared().parts[part].unlock(); }

// The share for a new session; null (each session its own cache) when
// libcurl has none to give.
CURLSH* JoinShare() {
  SharedCache& cache = Shared();
  std::lock_guard<std::mutex> hold(cache.lock);
  if (!cache.share) {
    cache.share = curl_share_init();
    if (!cache.share) return nullptr;
    curl_share_setopt(cache.share, CURLSHOPT_LOCKFUNC, LockPart);
    curl_share_setopt(cache.share, CURLSHOPT_UNLOCKFUNC, UnlockPart);
    curl_share_setopt(cache.share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(cache.share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(cache.share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  }
  ++cache.users;
  return cache.share;
}

// After the session's easy handle is cleaned up.
void LeaveShare() {
  SharedCache& cache = Shared();
  std::lock_guard<std::mutex> hold(cache.lock);
  if (--cache.users > 0) return;
  curl_share_cleanup(cache.share);
  cache.share = nullptr;
}

}  // namespace

// Splits the address as the Windows URL splitter does for the parts the
// launcher asks for: a port of 1 to 65535, the host as written (brackets of an
// IPv6 literal included).
bool SplitHttpAddress(const std::u16string& address, HttpAddress* out) {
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

namespace {

// What one request's callbacks need.
struct Transfer {
  CURL* easy = nullptr;
  BodyReceiver* sink = nullptr;
  int resumedTls = -1;  // the TLS connection's session was resumed: 1, not: 0, none seen: -1
  std::chrono::steady_clock::time_point lastData = std::chrono::steady_clock::now();
};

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

// Called by libcurl at least once a second, also while nothing arrives. While
// bytes flow, the sink ends the transfer after the piece in hand once quitting
// is asked for; a transfer that has brought nothing for half a second asks the
// sink from here (a non-zero answer ends it), so that quitting never waits for
// a silent server.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  Transfer& t = *static_cast<Transfer*>(user);
  if (std::chrono::steady_clock::now() - t.lastData < kQuietBeforeQuit) return 0;
  return t.sink->StopIfDue() ? 1 : 0;
}

// A header of the answer (of the last answer after redirects), empty when it
// has none: the one header reader of this stack.
std::u16string AnswerHeader(CURL* easy, const char* name) {
  curl_header* header = nullptr;
  if (curl_easy_header(easy, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK || !header ||
      !header->value) {
    return std::u16string();
  }
  return Utf8ToWide(header->value);
}

// Hands the answer's head to the sink; false when its body must not be read.
bool HandOverHead(CURL* easy, BodyReceiver& sink, long status) {
  return sink.TakeHead(ReadAnswerHead(
      static_cast<int>(status), [easy](const char* name) { return AnswerHeader(easy, name); }));
}

// Whether the connection's TLS session was resumed, read while the transfer
// holds the connection (libcurl's TLS handle is valid only then).
void NoteTlsResumption(Transfer& t) {
  if (t.resumedTls >= 0) return;
  const curl_tlssessioninfo* info = nullptr;
  if (curl_easy_getinfo(t.easy, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || !info ||
      info->backend != CURLSSLBACKEND_OPENSSL || !info->internals) {
    return;
  }
  t.resumedTls = SSL_session_reused(static_cast<SSL*>(info->internals)) ? 1 : 0;
}

// Called for each header line of each answer. At the empty line that ends the
// headers of the final answer (not an interim 1xx, not a redirect that libcurl
// follows) the head goes to the sink at once, before any of the body, so that
// the body's stages count from there. A head the sink refuses ends the
// transfer with the first byte of a body, as one the sink takes only then.
size_t OnHeader(char* data, size_t one, size_t size, void* user) {
  Transfer& t = *static_cast<Transfer*>(user);
  NoteTlsResumption(t);
  const bool endOfHeaders = (size == 2 && data[0] == '\r' && data[1] == '\n') ||
                            (size == 1 && data[0] == '\n');
  if (!endOfHeaders || t.sink->HeadTaken()) return size;
  long status = 0;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200) return size;
  if (status >= 300 && status < 400 && !AnswerHeader(t.easy, "Location").empty()) return size;
  HandOverHead(t.easy, *t.sink, status);
  return size;
}

// Returning fewer bytes than given makes libcurl end the transfer.
size_t OnBody(char* data, size_t one, size_t size, void* user) {
  Transfer& t = *static_cast<Transfer*>(user);
  if (!t.sink->HeadTaken()) {
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    if (!HandOverHead(t.easy, *t.sink, status)) return 0;
  }
  t.lastData = std::chrono::steady_clock::now();
  return t.sink->Take(data, size) ? size : 0;
}

}  // namespace

struct HttpSession::Handles {
  CURL* easy = nullptr;
  bool shared = false;  // joined the shared cache
  curl_slist* headers = nullptr;
  std::string origin;  // "http://host:port"
  std::string proxy;   // the named proxy, empty: the environment's
  char errorText[CURL_ERROR_SIZE] = {};
};

void HttpSession::CloseHandles::operator()(Handles* handles) const {
  if (handles->easy) curl_easy_cleanup(handles->easy);
  if (handles->shared) LeaveShare();
  curl_slist_free_all(handles->headers);
  delete handles;
}

HttpHandles OpenHttpHandles(const HttpAddress& address, int timeoutMs, const std::u16string& proxy) {
  GlobalInitOnce();
  CURL* easy = curl_easy_init();
  if (!easy) return nullptr;
  HttpHandles handles(new HttpSession::Handles);
  handles->easy = easy;
  if (CURLSH* share = JoinShare()) {
    handles->shared = true;
    curl_easy_setopt(easy, CURLOPT_SHARE, share);
    // The shared cache holds every connection of a run (a download's parallel
    // ones, the website's): none is closed for room while the run may use it.
    curl_easy_setopt(easy, CURLOPT_MAXCONNECTS, kMostSharedConnections);
  }
  handles->origin = std::string(address.secure ? "https://" : "http://") +
                    WideToUtf8(address.host) + ":" + std::to_string(address.port);
  // No header beyond the request line, host, user agent and a resumed range.
  handles->headers = curl_slist_append(nullptr, "Accept:");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, handles->headers);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, handles->errorText);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
  // A proxy's answer to CONNECT is no answer of the server's.
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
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
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, address.secure ? "https" : "http,https");
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // A named proxy takes every request, whatever no_proxy says; without one
  // libcurl follows the environment's proxy variables.
  if (!proxy.empty()) {
    handles->proxy = WideToUtf8(proxy);
    curl_easy_setopt(easy, CURLOPT_PROXY, handles->proxy.c_str());
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
  }
  return handles;
}

int ExchangeHttp(HttpSession::Handles& handles, const std::u16string& fullPath,
                 const std::string& range, const std::vector<std::string>& headers,
                 BodyReceiver& sink, std::u16string* failure) {
  CURL* easy = handles.easy;
  // The session's own header lines, then the request's.
  curl_slist* lines = nullptr;
  for (const curl_slist* line = handles.headers; line; line = line->next)
    lines = curl_slist_append(lines, line->data);
  for (const std::string& line : headers) lines = curl_slist_append(lines, line.c_str());
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> requestHeaders(lines,
                                                                             curl_slist_free_all);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, requestHeaders.get());
  std::string url = handles.origin + WideToUtf8(fullPath);
  handles.errorText[0] = '\0';
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(easy, CURLOPT_RANGE, range.empty() ? nullptr : range.c_str());
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, static_cast<long>(sink.PieceLimit()));
  Transfer transfer;
  transfer.easy = easy;
  transfer.sink = &sink;
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
  CURLcode code = curl_easy_perform(easy);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, nullptr);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, nullptr);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, nullptr);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, handles.headers);
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  long connects = 0;
  curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connects);
  NoteConnections(static_cast<int>(connects), url.rfind("https:", 0) == 0, transfer.resumedTls);
  // An answer whose head did not reach the sink (a redirect not followed, or
  // the transfer broke off first) hands it over now.
  if (!sink.HeadTaken() && (status > 0 || code == CURLE_OK)) HandOverHead(easy, sink, status);
  if (sink.HasStopped()) return 0;
  if (code != CURLE_OK) {
    *failure = CurlFailure(easy, code, handles.errorText);
    return 0;
  }
  return static_cast<int>(status);
}
