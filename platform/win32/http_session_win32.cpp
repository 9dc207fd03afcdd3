// HttpSession on WinHTTP, loaded from the system folder at run time (the program
// imports no winhttp.dll).
#include <windows.h>
#include <winhttp.h>

#include <memory>

#include "base/format.h"
#include "core/status_board.h"
#include "net/http_session.h"
#include "platform/win32/system_dll.h"

namespace {

constexpr DWORD kBufferSize = 65536;

const wchar_t* Wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

// The WinHTTP functions used here; all null when winhttp.dll cannot be loaded.
struct WinHttpApi {
  decltype(&WinHttpCrackUrl) crackUrl = nullptr;
  decltype(&WinHttpOpen) open = nullptr;
  decltype(&WinHttpSetTimeouts) setTimeouts = nullptr;
  decltype(&WinHttpConnect) connect = nullptr;
  decltype(&WinHttpOpenRequest) openRequest = nullptr;
  decltype(&WinHttpSendRequest) sendRequest = nullptr;
  decltype(&WinHttpReceiveResponse) receiveResponse = nullptr;
  decltype(&WinHttpQueryHeaders) queryHeaders = nullptr;
  decltype(&WinHttpQueryDataAvailable) queryDataAvailable = nullptr;
  decltype(&WinHttpReadData) readData = nullptr;
  decltype(&WinHttpCloseHandle) closeHandle = nullptr;
  // Set only when every pointer above was found, so code that gets the table from Api() calls
  // through it without null checks.
  bool complete = false;

  WinHttpApi() {
    const wchar_t* dll = L"winhttp.dll";
    crackUrl = SystemFunction<decltype(crackUrl)>(dll, "WinHttpCrackUrl");
    open = SystemFunction<decltype(open)>(dll, "WinHttpOpen");
    setTimeouts = SystemFunction<decltype(setTimeouts)>(dll, "WinHttpSetTimeouts");
    connect = SystemFunction<decltype(connect)>(dll, "WinHttpConnect");
    openRequest = SystemFunction<decltype(openRequest)>(dll, "WinHttpOpenRequest");
    sendRequest = SystemFunction<decltype(sendRequest)>(dll, "WinHttpSendRequest");
    receiveResponse = SystemFunction<decltype(receiveResponse)>(dll, "WinHttpReceiveResponse");
    queryHeaders = SystemFunction<decltype(queryHeaders)>(dll, "WinHttpQueryHeaders");
    queryDataAvailable =
        SystemFunction<decltype(queryDataAvailable)>(dll, "WinHttpQueryDataAvailable");
    readData = SystemFunction<decltype(readData)>(dll, "WinHttpReadData");
    closeHandle = SystemFunction<decltype(closeHandle)>(dll, "WinHttpCloseHandle");
    complete = crackUrl && open && setTimeouts && connect && openRequest && sendRequest &&
               receiveResponse && queryHeaders && queryDataAvailable && readData && closeHandle;
  }
};

const WinHttpApi* Api() {
  // Built once, on the first call, and kept: if the library failed to load then, every later call
  // returns null as well.
  static const WinHttpApi api;
  return api.complete ? &api : nullptr;
}

// The Content-Length of the answer; false when it has none (a chunked or
// close-delimited body).
bool ContentLength(const WinHttpApi& api, HINTERNET request, uint64_t* length) {
  wchar_t text[32];
  // The size is in bytes, not characters. A header too long for the buffer makes the query fail
  // and counts as no length.
  DWORD size = sizeof text;
  if (!api.queryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, text,
                        &size, WINHTTP_NO_HEADER_INDEX)) {
    return false;
  }
  uint64_t value = 0;
  bool digits = false;
  for (const wchar_t* c = text; *c; ++c) {
    if (*c < L'0' || *c > L'9') return false;
    value = value * 10 + static_cast<uint64_t>(*c - L'0');
    digits = true;
  }
  *length = value;
  // An empty header value has no digits and is reported as no length, not as a length of 0.
  return digits;
}

// Where a request's body goes.
struct Sink {
  // Get
  std::string* body = nullptr;
  size_t limit = 0;
  // GetToFile
  plat::File* file = nullptr;
  Sha256Hasher* hasher = nullptr;
  // Not reset here: the count goes on from the caller's value and is what expectedSize is compared
  // with.
  int64_t* fileCount = nullptr;
  std::atomic<int64_t>* sharedCount = nullptr;
  int64_t expectedSize = 0;
  bool refuseWhole = false;  // a ranged request: a 200 answer is not read
  RateLimit* rateLimit = nullptr;
};

// Under a rate limit the body is read in smaller pieces (about an eighth of a
// second of the whole limit each), so that no connection waits long for its turn.
DWORD ReadSize(const Sink& sink) {
  // Clamped to 4096..65536: a limit of 200000 bytes a second gives pieces of 25000, 16000 gives
  // 2000 and is raised to 4096, and 1048576 gives 131072 and is cut to 65536.
  if (!sink.rateLimit) return kBufferSize;
  int64_t piece = sink.rateLimit->BytesPerSecond() / 8;
  if (piece < 4096) piece = 4096;
  return piece < kBufferSize ? static_cast<DWORD>(piece) : kBufferSize;
}

// Exchange turns these into its result: Next reads on, Fail gives 0, Abort gives -1, and Enough
// ends early with the HTTP status.
enum class ChunkResult { Next, Fail, Abort, Enough };

ChunkResult Deliver(Sink& sink, const uint8_t* data, DWORD size, size_t receivedBefore) {
  if (sink.body) {
    // The subtraction cannot wrap, since each earlier piece passed the same test. With a limit of
    // 100 and 90 received, a piece of 20 exceeds the 10 left and fails; the first 90 bytes stay in
    // the body.
    if (size > sink.limit - receivedBefore) return ChunkResult::Fail;  // over its limit
    sink.body->append(reinterpret_cast<const char*>(data), size);
    return ChunkResult::Next;
  }
  size_t written = 0;
  // The hash and both counts move only after a full write, so they never cover bytes the file did
  // not take.
  if (!sink.file->Write(data, size, &written) || written != size) return ChunkResult::Abort;
  sink.hasher->Feed(data, size);
  *sink.fileCount += size;
  sink.sharedCount->fetch_add(size, std::memory_order_relaxed);
  if (sink.rateLimit) sink.rateLimit->Take(size);
  if (QuitRequested.load()) return ChunkResult::Abort;
  // Exactly the expected size is not yet Enough; the loop then ends when no more data comes. With
  // 1000 expected, a count of 1001 stops it, and the surplus is already written, hashed and
  // counted, which lets the caller notice it.
  if (*sink.fileCount > sink.expectedSize) return ChunkResult::Enough;
  return ChunkResult::Next;
}

}  // namespace

struct HttpSession::Handles {
  HINTERNET session = nullptr;
  HINTERNET connection = nullptr;

  // Returns the HTTP status, 0 when the transfer failed or broke off, or -1 when a write failed or
  // quitting was requested. The request handle is closed on each of these paths because Exchange
  // never closes it.
  int Run(const std::u16string& fullPath, const std::u16string& headers, bool secure, Sink& sink) {
    // Api() cannot be null here: Open creates the Handles only after it got the table, and the
    // table never changes.
    const WinHttpApi& api = *Api();
    HINTERNET request = api.openRequest(connection, L"GET", Wide(fullPath), nullptr,
                                        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                        secure ? WINHTTP_FLAG_SECURE : 0);
    if (!request) return 0;
    int result = Exchange(api, request, headers, sink);
    api.closeHandle(request);
    return result;
  }

 private:
  static int Exchange(const WinHttpApi& api, HINTERNET request, const std::u16string& headers,
                      Sink& sink) {
    // A header length of -1 tells WinHTTP to measure the zero-terminated string itself.
    BOOL sent = headers.empty()
                    ? api.sendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                      WINHTTP_NO_REQUEST_DATA, 0, 0, 0)
                    : api.sendRequest(request, Wide(headers), static_cast<DWORD>(-1L),
                                      WINHTTP_NO_REQUEST_DATA, 0, 0, 0);
    if (!sent || !api.receiveResponse(request, nullptr)) return 0;
    DWORD status = 0;
    DWORD size = sizeof status;
    // If this query fails, status stays 0 and is returned as a failed transfer.
    api.queryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                     WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
    int result = static_cast<int>(status);
    // The body of any other answer, such as a 404 page, never reaches the sink.
    if (status != 200 && status != 206) return result;
    if (sink.refuseWhole && status == 200) return result;  // closing the request drops the body

    std::unique_ptr<uint8_t[]> buffer(new uint8_t[kBufferSize]);
    size_t received = 0;
    // Taken once per answer, so a changed rate limit alters the piece size only from the next
    // request on.
    const DWORD readSize = ReadSize(sink);
    for (;;) {
      // A read returns only once it has all it asked for, so it asks for what
      // has arrived: a slow body is then handed over (and quitting seen) as it
      // comes instead of once 64 KiB have gathered.
      DWORD available = 0;
      if (!api.queryDataAvailable(request, &available)) return 0;
      if (available == 0) break;
      DWORD got = 0;
      if (!api.readData(request, buffer.get(), available < readSize ? available : readSize, &got)) {
        return 0;
      }
      if (got == 0) break;
      switch (Deliver(sink, buffer.get(), got, received)) {
        case ChunkResult::Next: break;
        case ChunkResult::Fail: return 0;
        case ChunkResult::Abort: return -1;
        case ChunkResult::Enough: return result;
      }
      received += got;
    }
    // A connection closed before the announced length is a broken transfer,
    // not the end of the body: the caller keeps what came and resumes.
    uint64_t announced = 0;
    // Both numbers cover this answer alone, so the test also holds for a 206: 700 bytes of an
    // announced 1000 give 0. Without a usable length, the end of the data is taken as the end of
    // the body.
    if (ContentLength(api, request, &announced) && received < announced) return 0;
    return result;
  }
};

HttpSession::HttpSession() = default;

HttpSession::~HttpSession() { Close(); }

bool HttpSession::Open(const std::u16string& address) {
  Close();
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
  // The lengths set above are the buffers' capacities; on success they hold the copied lengths. A
  // host or path that does not fit makes the call fail.
  if (!api->crackUrl(Wide(address), 0, 0, &parts)) return false;
  secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  // Trailing slashes go because request paths are appended as they are: a base of "/files/"
  // becomes "/files", and "/a.bin" then gives "/files/a.bin".
  basePath.assign(reinterpret_cast<const char16_t*>(path), parts.dwUrlPathLength);
  while (!basePath.empty() && basePath.back() == u'/') basePath.pop_back();

  handles_ = std::make_unique<Handles>();
  // Automatic proxy detection exists from Windows 8.1 on; older systems (and
  // Wine) take the system's proxy settings.
  handles_->session = api->open(L"VorandLauncher/1", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  if (!handles_->session) {
    handles_->session = api->open(L"VorandLauncher/1", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                  WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  }
  // Handles with a null connection may remain after a failure; the Get methods test for that, and
  // the next Close frees them.
  if (!handles_->session) return false;
  // In milliseconds: 10 s to resolve, 10 s to connect, 30 s to send and 60 s to receive. Set
  // before connecting, so that the requests made under this session take them over.
  api->setTimeouts(handles_->session, 10000, 10000, 30000, 60000);
  handles_->connection = api->connect(handles_->session, host, parts.nPort, 0);
  return handles_->connection != nullptr;
}

void HttpSession::Close() {
  if (handles_) {
    const WinHttpApi* api = Api();
    // Released in reverse order of creation, the connection before the session it came from. A
    // second Close finds no handles and does nothing more than clear the path.
    if (handles_->connection) api->closeHandle(handles_->connection);
    if (handles_->session) api->closeHandle(handles_->session);
    handles_.reset();
  }
  basePath.clear();
}

// Appends to body without clearing it; limit counts only the bytes of this answer.
int HttpSession::Get(const std::u16string& path, std::string* body, size_t limit) {
  if (!handles_ || !handles_->connection) return 0;
  Sink sink;
  sink.body = body;
  sink.limit = limit;
  return handles_->Run(basePath + path, std::u16string(), secure, sink);
}

// Writes at the file's current position, so the caller places it to match offset. An offset above
// 0 asks for the rest of the file, but a 200 answer is read as well, so the returned status tells
// which of the two came.
int HttpSession::GetToFile(const std::u16string& path, int64_t offset, plat::File& file,
                           Sha256Hasher& hasher, int64_t& fileCount,
                           std::atomic<int64_t>& sharedCount, int64_t expectedSize) {
  if (!handles_ || !handles_->connection) return 0;
  Sink sink;
  sink.file = &file;
  sink.hasher = &hasher;
  sink.fileCount = &fileCount;
  sink.sharedCount = &sharedCount;
  sink.expectedSize = expectedSize;
  sink.rateLimit = rateLimit;
  std::u16string headers;
  if (offset > 0) headers = FormatWide(u"Range: bytes=%lld-\r\n", offset);
  return handles_->Run(basePath + path, headers, secure, sink);
}

// Both ends are inclusive: 0 to 1023 asks for 1024 bytes. A server that ignores the range answers
// 200, which is returned with nothing written.
int HttpSession::GetRangeToFile(const std::u16string& path, int64_t first, int64_t last,
                                plat::File& file, Sha256Hasher& hasher, int64_t& fileCount,
                                std::atomic<int64_t>& sharedCount) {
  if (!handles_ || !handles_->connection || first < 0 || last < first) return 0;
  Sink sink;
  sink.file = &file;
  sink.hasher = &hasher;
  sink.fileCount = &fileCount;
  sink.sharedCount = &sharedCount;
  // The length of this range, so fileCount has to count from the range's first byte, not from the
  // start of the whole file.
  sink.expectedSize = last - first + 1;
  sink.refuseWhole = true;
  sink.rateLimit = rateLimit;
  return handles_->Run(basePath + path, FormatWide(u"Range: bytes=%lld-%lld\r\n", first, last),
                       secure, sink);
}
