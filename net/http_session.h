// Plain HTTP(S) GET over the platform's HTTP stack (WinHTTP on Windows,
// libcurl on Linux), to one host. Results: 200 or 206 with the whole body,
// another positive number is the server's status (no body read), 0 a transport
// failure, -1 (GetToFile) a write failure or quitting.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/multipart_ranges.h"
#include "net/rate_limit.h"
#include "net/sha256.h"
#include "net/stall_rule.h"
#include "platform/fs.h"

class BodySink;

// Body limits against endless answers.
constexpr size_t kWebsiteAnswerLimit = 1u << 20;     // 1 MiB
constexpr size_t kManifestLimit = 64u << 20;         // 64 MiB

class HttpSession {
 public:
  HttpSession();
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  // Splits the address (scheme, host of at most 255 units, port, path of at
  // most 1023 units), opens the session and connects. False when the address
  // does not split or no connection can be made.
  bool Open(const std::u16string& address);
  void Close();

  // GET into memory; the body is appended. A body that grows past limit gives 0.
  // Every request asks for the body as it is ("Accept-Encoding: identity";
  // an encoded answer gives 0). An answer that changes (the list, the
  // website's interface) is asked for fresh from the origin ("Cache-Control:
  // no-cache", "Pragma: no-cache"); a content of the store (content: true,
  // named by its digest) may come from any cache.
  int Get(const std::u16string& path, std::string* body, size_t limit, bool content = false);

  // GET appended to an open file, fed to the hasher and added to both counts.
  // An offset above 0 sends "Range: bytes=N-". Reading stops after the chunk
  // that takes *fileCount past expectedSize (the caller then finds the size
  // wrong). QuitRequested ends it after the chunk in hand with -1. With
  // restartWhole (BodyFile), a 200 to a resumed request starts the file again
  // and keeps the whole body; without it, the body follows the old bytes.
  int GetToFile(const std::u16string& path, int64_t offset, plat::File& file, Sha256Hasher& hasher,
                int64_t& fileCount, std::atomic<int64_t>& sharedCount, int64_t expectedSize,
                const std::function<Sha256Hasher*()>& restartWhole = nullptr);

  // GET of a zlib stream of at most bodyLimit bytes whose content (at most
  // expectedSize bytes: nothing past it is written) is appended to the file,
  // fed to the hasher and counted in both counts; the body's own bytes go
  // through the rate limit. A body that does not decode stops with its status
  // and a reason in LastFailure; the caller finds the size or digest wrong.
  int GetInflatedToFile(const std::u16string& path, plat::File& file, Sha256Hasher& hasher,
                        int64_t& fileCount, std::atomic<int64_t>& sharedCount,
                        int64_t expectedSize, int64_t bodyLimit);

  // GET of the bytes first to last (inclusive) of path, sent as "Range:
  // bytes=first-last" and appended to the file like GetToFile. 206 when the
  // range came; a 200 answer (a server that ignores ranges) is returned at once
  // without reading its body, so that the whole file is never received for a
  // part of it.
  int GetRangeToFile(const std::u16string& path, int64_t first, int64_t last, plat::File& file,
                     Sha256Hasher& hasher, int64_t& fileCount, std::atomic<int64_t>& sharedCount);

  // GET of several ranges of path in one request ("Range: bytes=a-b,c-d,...",
  // 2 to kMostRangesPerRequest ranges, ascending and apart, the header at most
  // kMostRangeHeaderBytes), answered as multipart/byteranges: the parts' bytes
  // are appended to the file like GetRangeToFile's, each part checked to be
  // the next range asked for; before part i, beforePart (BodyFile) may write
  // bytes of its own. 206 when every part came; 200 (a server that ignores
  // ranges, or takes fewer than asked) and kHttpOneRange (one range for
  // several) are returned without reading the body, and the session then
  // remembers that its server does not answer several ranges at once;
  // kHttpBadParts when the parts are not the ranges asked for; 0 when the body
  // broke off or ended early (what came is kept).
  int GetRangesToFile(
      const std::u16string& path, const std::vector<RangeSpan>& ranges, plat::File& file,
      Sha256Hasher& hasher, int64_t& fileCount, std::atomic<int64_t>& sharedCount,
      const std::function<bool(size_t, const std::function<bool(const uint8_t*, size_t)>&)>&
          beforePart);
  // Whether a request for several ranges was answered with 200 or one range.
  bool MultiRangeRefused() const { return multiRangeRefused_; }

  // What the session has seen of its link: the shortest wait from sending a
  // request to its answer's status (a round trip and the server's turn; 0
  // before any answer), and the bytes and seconds of the bodies of at least
  // kLinkSampleBytes read so far (from status to end).
  struct LinkSeen {
    double leastAnswerSeconds = 0;
    int64_t bodyBytes = 0;
    double bodySeconds = 0;
  };
  static constexpr int64_t kLinkSampleBytes = 64 * 1024;
  const LinkSeen& Seen() const { return seen_; }
  // GET of a content of the store into memory, at most limit bytes (more gives
  // 0): the bytes first to last (inclusive) sent as "Range: bytes=first-last",
  // or the whole object when first is below 0. Both 206 and 200 are read (a
  // server that ignores ranges sends the whole object: the caller sees which
  // by the status). The body goes through the rate limit, and QuitRequested
  // ends it with -1.
  int GetPart(const std::u16string& path, int64_t first, int64_t last, std::string* body,
              size_t limit);

  // Why the last request gave 0, as one line for the log: the transport's
  // error (with what was wrong with a certificate) or how the body broke off.
  // Empty after a request that got an answer.
  const std::u16string& LastFailure() const { return lastFailure_; }
  // The address of the last request: scheme, host, port and full path, never
  // a user name or password of the session's address.
  const std::u16string& LastAddress() const { return lastAddress_; }

  bool secure = false;
  std::u16string basePath;  // path of the address without trailing "/"
  // When set, the body of GetToFile and GetRangeToFile is taken from it piece
  // by piece (the limit of a whole run, shared by its connections); null: no
  // limit.
  RateLimit* rateLimit = nullptr;
  // When above 0 (set before Open), every wait on the network (name, connect,
  // send, receive) ends after this many milliseconds instead of the usual
  // 10, 10, 30 and 60 seconds. The launcher never sets it; tests do.
  int timeoutMs = 0;
  // When not empty (set before Open), every request goes through this proxy,
  // an address such as "http://host:port"; empty: the system's proxy settings
  // (on Linux the environment's http_proxy, https_proxy and no_proxy).
  std::u16string proxy;
  // The slowest an answer may go, from its status on, before it is cut (a
  // result of 0, "stalled: ..." in LastFailure): a file's, the list's and the
  // website's alike; tests shorten the window.
  StallRule stall;

  // Whether the last request ended (-1) because the file's volume is full.
  bool LastDiskFull() const { return lastDiskFull_; }

  // The platform stack's handles of an open session (net/http_transport.h).
  struct Handles;
  struct CloseHandles {
    void operator()(Handles* handles) const;
  };

 private:
  // Starts a request: forgets the last failure and notes the address; false
  // (with the failure) when the session is not open.
  bool BeginRequest(const std::u16string& path);
  // Runs one GET of basePath + path into the sink; the request's result.
  int Fetch(const std::u16string& path, const std::string& range,
            const std::vector<std::string>& headers, BodySink& sink);

  std::unique_ptr<Handles, CloseHandles> handles_;
  std::u16string origin_;  // "http[s]://host[:port]" for the log, without a default port
  std::u16string lastFailure_;
  std::u16string lastAddress_;
  bool lastDiskFull_ = false;
  bool multiRangeRefused_ = false;
  LinkSeen seen_;
};
