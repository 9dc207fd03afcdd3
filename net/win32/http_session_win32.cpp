// HttpSession's stack on WinHTTP (net/http_transport.h), loaded from the system
// folder at run time (the program imports no winhttp.dll). The sessions share
// their WinHTTP session handles, and with them the kept-alive connections
// (net/win32/winhttp_shared.h).
#include <windows.h>
#include <winhttp.h>

#include <memory>
#include <mutex>
#include <vector>

#include "base/format.h"
#include "base/log.h"
#include "base/text.h"
#include "net/http_transport.h"
#include "net/round_trips.h"
#include "net/win32/browser_proxy.h"
#include "net/win32/winhttp_shared.h"
#include "platform/win32/system_dll.h"

namespace {


const wchar_t* Wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

// The WinHTTP functions used here; all null when winhttp.dll cannot be loaded.
struct WinHttpApi {
  decltype(&WinHttpCrackUrl) crackUrl = nullptr;
  decltype(&WinHttpOpen) open = nullptr;
  decltype(&WinHttpSetTimeouts) setTimeouts = nullptr;
  decltype(&WinHttpSetOption) setOption = nullptr;
  decltype(&WinHttpConnect) connect = nullptr;
  decltype(&WinHttpOpenRequest) openRequest = nullptr;
  decltype(&WinHttpSendRequest) sendRequest = nullptr;
  decltype(&WinHttpReceiveResponse) receiveResponse = nullptr;
  decltype(&WinHttpQueryHeaders) queryHeaders = nullptr;
  decltype(&WinHttpQueryDataAvailable) queryDataAvailable = nullptr;
  decltype(&WinHttpReadData) readData = nullptr;
  decltype(&WinHttpCloseHandle) closeHandle = nullptr;
  decltype(&WinHttpSetStatusCallback) setStatusCallback = nullptr;  // optional
  bool complete = false;

  WinHttpApi() {
    const wchar_t* dll = L"winhttp.dll";
    crackUrl = SystemFunction<decltype(crackUrl)>(dll, "WinHttpCrackUrl");
    open = SystemFunction<decltype(open)>(dll, "WinHttpOpen");
    setTimeouts = SystemFunction<decltype(setTimeouts)>(dll, "WinHttpSetTimeouts");
    setOption = SystemFunction<decltype(setOption)>(dll, "WinHttpSetOption");
    connect = SystemFunction<decltype(connect)>(dll, "WinHttpConnect");
    openRequest = SystemFunction<decltype(openRequest)>(dll, "WinHttpOpenRequest");
    sendRequest = SystemFunction<decltype(sendRequest)>(dll, "WinHttpSendRequest");
    receiveResponse = SystemFunction<decltype(receiveResponse)>(dll, "WinHttpReceiveResponse");
    queryHeaders = SystemFunction<decltype(queryHeaders)>(dll, "WinHttpQueryHeaders");
    queryDataAvailable =
        SystemFunction<decltype(queryDataAvailable)>(dll, "WinHttpQueryDataAvailable");
    readData = SystemFunction<decltype(readData)>(dll, "WinHttpReadData");
    closeHandle = SystemFunction<decltype(closeHandle)>(dll, "WinHttpCloseHandle");
    setStatusCallback = SystemFunction<decltype(setStatusCallback)>(dll, "WinHttpSetStatusCallback");
    complete = crackUrl && open && setTimeouts && setOption && connect && openRequest &&
               sendRequest && receiveResponse && queryHeaders && queryDataAvailable && readData &&
               closeHandle;
  }
};

const WinHttpApi* Api() {
  static const WinHttpApi api;
  return api.complete ? &api : nullptr;
}

// A header of the answer by its name, empty when it has none: the one header
// reader of this stack.
std::u16string AnswerHeader(const WinHttpApi& api, HINTERNET request, const char* name) {
  std::u16string wideName;
  for (const char* c = name; *c; ++c) wideName += static_cast<char16_t>(*c);
  wchar_t small[128];
  DWORD size = sizeof small;
  if (api.queryHeaders(request, WINHTTP_QUERY_CUSTOM, Wide(wideName), small, &size,
                       WINHTTP_NO_HEADER_INDEX)) {
    return std::u16string(reinterpret_cast<const char16_t*>(small), size / sizeof(wchar_t));
  }
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::u16string();
  // size now holds the bytes the value needs, its terminator included.
  std::vector<wchar_t> large(size / sizeof(wchar_t) + 1);
  size = static_cast<DWORD>(large.size() * sizeof(wchar_t));
  if (!api.queryHeaders(request, WINHTTP_QUERY_CUSTOM, Wide(wideName), large.data(), &size,
                        WINHTTP_NO_HEADER_INDEX)) {
    return std::u16string();
  }
  return std::u16string(reinterpret_cast<const char16_t*>(large.data()), size / sizeof(wchar_t));
}

// The names of the WinHTTP errors that end a request without an answer.
const char16_t* WinHttpErrorName(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT: return u"timeout";
    case ERROR_WINHTTP_INTERNAL_ERROR: return u"internal error";
    case ERROR_WINHTTP_INVALID_URL: return u"invalid address";
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME: return u"unrecognized scheme";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return u"name not resolved";
    case ERROR_WINHTTP_OPERATION_CANCELLED: return u"operation cancelled";
    case ERROR_WINHTTP_CANNOT_CONNECT: return u"cannot connect";
    case ERROR_WINHTTP_CONNECTION_ERROR: return u"connection error";
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID: return u"certificate date invalid";
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID: return u"certificate name invalid";
    case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED: return u"client certificate needed";
    case ERROR_WINHTTP_SECURE_INVALID_CA: return u"certificate authority invalid";
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED: return u"certificate revocation check failed";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return u"invalid server response";
    case ERROR_WINHTTP_REDIRECT_FAILED: return u"redirect failed";
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR: return u"secure channel error";
    case ERROR_WINHTTP_SECURE_INVALID_CERT: return u"certificate invalid";
    case ERROR_WINHTTP_SECURE_CERT_REVOKED: return u"certificate revoked";
    case ERROR_WINHTTP_SECURE_FAILURE: return u"secure failure";
    case ERROR_WINHTTP_AUTO_PROXY_SERVICE_ERROR: return u"proxy service error";
    case ERROR_WINHTTP_AUTODETECTION_FAILED: return u"proxy detection failed";
    case ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT: return u"proxy script not fetched";
    case ERROR_WINHTTP_BAD_AUTO_PROXY_SCRIPT: return u"proxy script failed";
    case ERROR_WINHTTP_HEADER_SIZE_OVERFLOW: return u"header size overflow";
    case ERROR_WINHTTP_RESPONSE_DRAIN_OVERFLOW: return u"response drain overflow";
    // Socket errors that Wine's WinHTTP hands on as they are.
    case WSAETIMEDOUT: return u"timeout";
    case WSAECONNREFUSED: return u"connection refused";
    case WSAECONNRESET: return u"connection reset";
    default: return nullptr;
  }
}

// What the secure-failure notification said was wrong with the certificate.
std::u16string SecureFailureFlags(DWORD flags) {
  static const struct {
    DWORD flag;
    const char16_t* name;
  } kFlags[] = {
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED, u"revocation check failed"},
      {WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT, u"invalid certificate"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED, u"certificate revoked"},
      {WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA, u"untrusted certificate authority"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID, u"certificate for another name"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID, u"certificate expired or not yet valid"},
      {WINHTTP_CALLBACK_STATUS_FLAG_SECURITY_CHANNEL_ERROR, u"secure channel error"},
  };
  std::u16string text;
  for (const auto& entry : kFlags) {
    if (!(flags & entry.flag)) continue;
    if (!text.empty()) text += u", ";
    text += entry.name;
  }
  return text;
}

std::u16string HexText(DWORD value) {
  static const char16_t kDigits[] = u"0123456789abcdef";
  std::u16string text;
  do {
    text.insert(text.begin(), kDigits[value & 15]);
    value >>= 4;
  } while (value);
  return text;
}

// "WinHTTP error N (name): certificate flags" for a failed call.
std::u16string WinHttpFailure(DWORD code, DWORD secureFlags) {
  std::u16string text = FormatWide(u"WinHTTP error %lu", static_cast<uint32_t>(code));
  if (const char16_t* name = WinHttpErrorName(code)) text += FormatWide(u" (%s)", name);
  if (secureFlags) {
    text += FormatWide(u": %s (flags 0x%s)", SecureFailureFlags(secureFlags),
                       HexText(secureFlags));
  }
  return text;
}

// Receives the secure-failure notification of a request; its context is the
// request's flag word.
void CALLBACK OnStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  if (status != WINHTTP_CALLBACK_STATUS_SECURE_FAILURE || !context || !info ||
      length < sizeof(DWORD)) {
    return;
  }
  *reinterpret_cast<DWORD*>(context) |= *static_cast<const DWORD*>(info);
}

// A read that failed in the middle of the body.
std::u16string BodyFailure(uint64_t received) {
  return WinHttpFailure(GetLastError(), 0) +
         FormatWide(u" after %llu bytes of the body", received);
}

// Sends the request and reads its answer into the sink; the connection it
// went over is counted (net/round_trips.h) once the answer has come.
int Exchange(const WinHttpApi& api, HINTERNET request, const std::string& range,
             const std::vector<std::string>& extraHeaders, DWORD receiveMs, BodyReceiver& sink,
             SharedWinHttp& shared, bool secure, std::u16string* failure) {
  // The secure-failure notification adds what was wrong with the
  // certificate to this word (the request's context).
  DWORD secureFlags = 0;
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&secureFlags);
  // The body waits for each piece a little longer than the stall window
  // (never longer than the session's receive limit), so that a server that
  // goes silent after its status ends as a stall, which the chain then tells.
  // Set before sending: Wine reads it only then. The wait for the headers
  // keeps the session's own limit (WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT).
  if (int silenceMs = sink.SilenceLimitMs()) {
    DWORD waitMs = static_cast<DWORD>(silenceMs) + 1000;
    if (waitMs < receiveMs) {
      api.setOption(request, WINHTTP_OPTION_RECEIVE_TIMEOUT, &waitMs, sizeof waitMs);
    }
  }
  std::u16string headers =
      range.empty() ? std::u16string() : u"Range: bytes=" + Utf8ToWide(range) + u"\r\n";
  for (const std::string& line : extraHeaders) headers += Utf8ToWide(line) + u"\r\n";
  BOOL sent = headers.empty()
                  ? api.sendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                    WINHTTP_NO_REQUEST_DATA, 0, 0, context)
                  : api.sendRequest(request, Wide(headers), static_cast<DWORD>(-1L),
                                    WINHTTP_NO_REQUEST_DATA, 0, 0, context);
  if (!sent || !api.receiveResponse(request, nullptr)) {
    *failure = WinHttpFailure(GetLastError(), secureFlags);
    return 0;
  }
  const int opened = shared.NewConnection(request);
  if (opened >= 0) NoteConnections(opened, secure, -1);
  DWORD status = 0;
  DWORD size = sizeof status;
  api.queryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                   WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
  // A body that is not read is dropped by closing the request.
  const AnswerHead head = ReadAnswerHead(static_cast<int>(status), [&](const char* name) {
    return AnswerHeader(api, request, name);
  });
  if (!sink.TakeHead(head)) return 0;

  const DWORD readSize = static_cast<DWORD>(sink.PieceLimit());
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[readSize]);
  uint64_t received = 0;
  for (;;) {
    // A read returns only once it has all it asked for, so it asks for what
    // has arrived: a slow body is then handed over (and quitting seen) as it
    // comes instead of once 64 KiB have gathered.
    DWORD available = 0;
    if (!api.queryDataAvailable(request, &available)) {
      *failure = BodyFailure(received);
      sink.StopIfDue();  // a wait cut by the stall window is a stall
      return 0;
    }
    if (available == 0) break;
    DWORD got = 0;
    if (!api.readData(request, buffer.get(), available < readSize ? available : readSize, &got)) {
      *failure = BodyFailure(received);
      sink.StopIfDue();
      return 0;
    }
    if (got == 0) break;
    if (!sink.Take(buffer.get(), got)) return 0;
    received += got;
  }
  // A connection closed before the announced length is a broken transfer,
  // not the end of the body: the caller keeps what came and resumes.
  if (head.contentLength >= 0 && received < static_cast<uint64_t>(head.contentLength)) {
    *failure = FormatWide(u"the connection closed after %llu of %llu bytes", received,
                          static_cast<uint64_t>(head.contentLength));
    return 0;
  }
  return static_cast<int>(status);
}


constexpr wchar_t kUserAgent[] = L"VorandLauncher/1";

// The named proxy as WinHTTP's proxy list takes it: "host:port", the proxy of
// every scheme. Windows also reads "http://host:port", Wine only the bare form.
std::u16string ProxyListEntry(std::u16string proxy) {
  static const char16_t kHttp[] = u"http://";
  bool http = proxy.size() > 7;
  for (size_t i = 0; http && i < 7; ++i) {
    char16_t unit = proxy[i];
    if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit - u'A' + u'a');
    http = unit == kHttp[i];
  }
  if (http) proxy.erase(0, 7);
  while (!proxy.empty() && proxy.back() == u'/') proxy.pop_back();
  return proxy;
}

// A session through the named proxy when there is one; otherwise the
// automatic proxy (Windows 8.1 and later), then the browser's proxy settings
// (Windows 7 and 8.0, which have no automatic proxy), then the system's
// default proxy settings. A session that follows the browser's script is
// opened without a proxy and *browser keeps the settings: each request then
// asks the script (FollowBrowserProxy).
HINTERNET OpenProxiedSession(const WinHttpApi& api, const std::u16string& proxy,
                             BrowserProxySettings* browser) {
  if (!proxy.empty()) {
    const std::u16string entry = ProxyListEntry(proxy);
    return api.open(kUserAgent, WINHTTP_ACCESS_TYPE_NAMED_PROXY, Wide(entry),
                    WINHTTP_NO_PROXY_BYPASS, 0);
  }
  BrowserProxySettings settings;
  bool haveSettings = BrowserProxyOverride(&settings);
  if (!haveSettings) {
    if (HINTERNET session = api.open(kUserAgent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                     WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0)) {
      return session;
    }
    haveSettings = ReadBrowserProxySettings(&settings);
  }
  if (haveSettings && settings.HasScript()) {
    *browser = settings;
    return api.open(kUserAgent, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                    WINHTTP_NO_PROXY_BYPASS, 0);
  }
  if (haveSettings && !settings.proxy.empty()) {
    return api.open(kUserAgent, WINHTTP_ACCESS_TYPE_NAMED_PROXY, Wide(settings.proxy),
                    settings.bypass.empty() ? WINHTTP_NO_PROXY_BYPASS : Wide(settings.bypass), 0);
  }
  return api.open(kUserAgent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                  WINHTTP_NO_PROXY_BYPASS, 0);
}

// Windows 7 and 8.0 leave TLS 1.2 off unless the program asks for it; 1.3 is
// refused as a protocol by systems that do not know it, which then get 1.2
// alone. When neither can be set the system's own choice stays, said once.
void AskForCurrentTls(const WinHttpApi& api, HINTERNET session) {
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
  if (api.setOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) return;
  protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
  if (api.setOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) return;
  const DWORD code = GetLastError();
  static std::once_flag once;
  std::call_once(once, [code] {
    LogWrite(u"TLS 1.2 and 1.3 could not be asked for (WinHTTP error %lu): the system's own "
             u"protocols are used",
             static_cast<uint32_t>(code));
  });
}

// The limits, protocols and notifications of a new session handle.
void SetUpSession(const WinHttpApi& api, HINTERNET session, int timeoutMs) {
  AskForCurrentTls(api, session);
  const int receiveMs = timeoutMs > 0 ? timeoutMs : 60000;
  if (timeoutMs > 0)
    api.setTimeouts(session, timeoutMs, timeoutMs, timeoutMs, timeoutMs);
  else
    api.setTimeouts(session, 10000, 10000, 30000, receiveMs);
  // The wait for the answer's headers has a limit of its own, which Wine
  // leaves unbounded: the receive limit holds for it too, so a server that
  // accepts and never answers cannot hold a run for ever.
  DWORD headersMs = static_cast<DWORD>(receiveMs);
  api.setOption(session, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headersMs, sizeof headersMs);
  // The shared handle serves every connection of a run, a download's
  // parallel ones to one server among them.
  DWORD unlimited = WINHTTP_CONNS_PER_SERVER_UNLIMITED;
  api.setOption(session, WINHTTP_OPTION_MAX_CONNS_PER_SERVER, &unlimited, sizeof unlimited);
  if (api.setStatusCallback) {
    api.setStatusCallback(session, OnStatus, WINHTTP_CALLBACK_FLAG_SECURE_FAILURE, 0);
  }
}

}  // namespace

struct HttpSession::Handles {
  std::shared_ptr<SharedWinHttp> shared;  // owns session
  HINTERNET session = nullptr;
  HINTERNET connection = nullptr;
  bool secure = false;
  DWORD receiveMs = 60000;  // the session's limit for each read
  // Set when the session follows the browser's proxy script (Windows 7 and 8.0).
  BrowserProxySettings browser;
  std::u16string origin;     // "scheme://host[:port]", the start of each request's address
  bool scriptFailed = false;  // the script gave no answer once: not asked again
};

namespace {

// "http://host" with the port unless it is the scheme's own, an IPv6 literal
// in brackets: the start of the address a proxy script is asked about.
std::u16string OriginOf(const HttpAddress& address) {
  std::u16string origin = address.secure ? u"https://" : u"http://";
  const bool literal = address.host.find(u':') != std::u16string::npos;
  origin += literal ? u"[" + address.host + u"]" : address.host;
  if (address.port != (address.secure ? 443 : 80))
    origin += FormatWide(u":%d", address.port);
  return origin;
}

// The browser's script (or, when it gives no answer, its fixed proxy, else
// none) for one request. A session asks a failed script no more: a failed
// detection can take seconds each time.
void FollowBrowserProxy(HttpSession::Handles& handles, HINTERNET request,
                        const std::u16string& fullPath) {
  const RequestProxy choice = ChooseRequestProxy(handles.session, handles.browser,
                                                 handles.origin + fullPath, !handles.scriptFailed);
  if (choice.scriptError) {
    handles.scriptFailed = true;
    const std::u16string reason = WinHttpFailure(choice.scriptError, 0);
    const bool named = choice.named;
    static std::once_flag once;
    std::call_once(once, [&] {
      LogWrite(u"the browser's proxy script gave no answer (%s): requests go %s", reason,
               named ? u"through its fixed proxy" : u"directly");
    });
  }
  ApplyRequestProxy(request, choice);
}

}  // namespace

void HttpSession::CloseHandles::operator()(Handles* handles) const {
  const WinHttpApi* api = Api();
  if (handles->connection) api->closeHandle(handles->connection);
  delete handles;
}

bool SplitHttpAddress(const std::u16string& address, HttpAddress* out) {
  const WinHttpApi* api = Api();
  if (!api) return false;
  wchar_t host[256];
  wchar_t path[1024];
  URL_COMPONENTS parts = {};
  parts.dwStructSize = sizeof parts;
  parts.lpszHostName = host;
  parts.dwHostNameLength = 256;
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = 1024;
  if (!api->crackUrl(Wide(address), 0, 0, &parts)) return false;
  out->secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  out->host.assign(reinterpret_cast<const char16_t*>(host), parts.dwHostNameLength);
  out->port = parts.nPort;
  out->path.assign(reinterpret_cast<const char16_t*>(path), parts.dwUrlPathLength);
  return true;
}

HttpHandles OpenHttpHandles(const HttpAddress& address, int timeoutMs, const std::u16string& proxy) {
  const WinHttpApi* api = Api();
  HttpHandles handles(new HttpSession::Handles);
  handles->secure = address.secure;
  handles->origin = OriginOf(address);
  const int receiveMs = timeoutMs > 0 ? timeoutMs : 60000;
  handles->receiveMs = static_cast<DWORD>(receiveMs);
  handles->shared = ShareWinHttpSession(proxy + FormatWide(u"\n%d", timeoutMs),
                                        [&](SharedWinHttp* shared) {
    shared->session = OpenProxiedSession(*api, proxy, &shared->browser);
    if (!shared->session) return false;
    SetUpSession(*api, shared->session, timeoutMs);
    return true;
  });
  if (!handles->shared) return nullptr;
  handles->session = handles->shared->session;
  handles->browser = handles->shared->browser;
  handles->connection = api->connect(handles->session, Wide(address.host),
                                     static_cast<INTERNET_PORT>(address.port), 0);
  if (!handles->connection) return nullptr;
  return handles;
}

int ExchangeHttp(HttpSession::Handles& handles, const std::u16string& fullPath,
                 const std::string& range, const std::vector<std::string>& headers,
                 BodyReceiver& sink, std::u16string* failure) {
  const WinHttpApi& api = *Api();
  HINTERNET request = api.openRequest(handles.connection, L"GET", Wide(fullPath), nullptr,
                                      WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                      handles.secure ? WINHTTP_FLAG_SECURE : 0);
  if (!request) {
    *failure = WinHttpFailure(GetLastError(), 0);
    return 0;
  }
  if (handles.browser.HasScript()) FollowBrowserProxy(handles, request, fullPath);
  int result = Exchange(api, request, range, headers, handles.receiveMs, sink, *handles.shared,
                        handles.secure, failure);
  api.closeHandle(request);
  return result;
}
