// Plain HTTP(S) GET over the platform's HTTP stack (WinHTTP on Windows,
// libcurl on Linux), to one host: one entry point, Send, whose answer goes
// down a chain of body stages (net/body_stage.h), and thin functions for the
// usual chains (into memory, into a file). Results: 200 or 206 with the whole
// body, another positive number is the server's status (no body read), 0 a
// transport failure, -1 (into a file) a write failure or quitting.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/body_sink.h"
#include "net/body_stage.h"
#include "net/http_request.h"
#include "net/multipart_ranges.h"
#include "net/range_dialect.h"
#include "net/rate_limit.h"
#include "net/sha256.h"
#include "net/stall_rule.h"
#include "platform/error.h"
#include "platform/fs.h"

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

  // Sends "GET basePath + request.path" and hands the answer to the chain
  // that begins at body: its head as soon as the headers are complete, then
  // the body piece by piece, until the body ends or a stage says stop. Every
  // request asks for the body as it is ("Accept-Encoding: identity"; the
  // chain's status gate refuses an encoded answer). The result: what the
  // chain stopped for, otherwise the answer's status (kHttpSeveralRefused
  // for a 416 to several ranges within the object), or 0 with the reason in
  // LastFailure. What the answer shows of the server's ranges is kept in
  // Ranges().
  int Send(const HttpRequest& request, BodyStage& body);

  // How the server answers range requests, as far as the session has seen
  // since Open.
  const RangeDialect& Ranges() const { return ranges_; }
  // Whether several ranges in one request are known not to be answered so.
  bool MultiRangeRefused() const { return ranges_.mostRanges < 2; }
  // A multipart answer (kHttpFewerParts) held only this many parts.
  void TakePartsGiven(size_t parts);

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

  // How the last request failed, beside its result (platform/error.h): None
  // after an answer that was read to its end or stopped at its status;
  // NoAnswer, Stalled, BodyTooLong or BodyEncoded with 0; WriteFailed,
  // DiskFull or Stopped with -1 (kHttpStopped); BadParts with -2 and
  // OneRange with -3; BodyCorrupt with the status of a compressed body that
  // does not decode. Its call is "GET", its subject LastAddress().
  const Error& LastError() const { return lastError_; }
  // The last error's text, one line for the log: the transport's error (with
  // what was wrong with a certificate), how the body broke off or how the
  // answer went wrong. Empty after a request that got an answer, and for a
  // write that failed or quitting. The user information of the session's
  // address and proxy never shows in it, nor any other in the library's text
  // (net/shown_address.h).
  std::u16string LastFailure() const;
  // The address of the last request: scheme, host, port and full path, never
  // a user name or password of the session's address.
  const std::u16string& LastAddress() const { return lastAddress_; }

  bool secure = false;
  std::u16string basePath;  // path of the address without trailing "/"
  // When set, the body of a request into a file is taken from it piece by
  // piece (the limit of a whole run, shared by its connections); null: no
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
  bool LastDiskFull() const { return lastError_.code == ErrorCode::DiskFull; }

  // The platform stack's handles of an open session (net/http_transport.h).
  struct Handles;
  struct CloseHandles {
    void operator()(Handles* handles) const;
  };

 private:
  // Starts a request: forgets the last failure and notes the address; false
  // (with the failure) when the session is not open.
  bool BeginRequest(const std::u16string& path);
  // Keeps how the request ended (code None: the failure text, if any, stays
  // the text of an answer that was read).
  void NoteError(ErrorCode code, std::u16string failure, uint32_t system);
  // Adds what the answer showed of the link to Seen().
  void NoteLink(std::chrono::steady_clock::time_point sent,
                std::chrono::steady_clock::time_point headAt, int64_t bodyBytes);

  std::unique_ptr<Handles, CloseHandles> handles_;
  std::u16string origin_;  // "http[s]://host[:port]" for the log, without a default port
  std::u16string address_;  // as Open had it, to take its secrets out of failure texts
  Error lastError_;
  std::u16string lastAddress_;
  RangeDialect ranges_;
  LinkSeen seen_;
};

// GET into memory: the body is appended to *body, at most limit bytes (more
// gives 0). With a rate limit (a content of the store held in memory), the
// body's pieces go through it and QuitRequested ends the transfer with -1.
// Both 206 and 200 are read: a server that ignores ranges sends the whole
// object, and the caller sees which by the status.
int GetToMemory(HttpSession& session, const HttpRequest& request, std::string* body, size_t limit,
                RateLimit* rateLimit = nullptr);

// GET of the whole object, or of the rest of it from the request's one
// range {offset, kRangeToEnd}, appended to the file, fed to the hasher and
// added to both counts, through the session's rate limit and stall rule.
// Reading stops after the chunk that takes *fileCount past expectedSize (the
// caller then finds the size wrong). QuitRequested ends it after the chunk in
// hand with -1. With restartWhole (FileSink), a 200 to a resumed request
// starts the file again and keeps the whole body; without it, the body
// follows the old bytes.
int GetToFile(HttpSession& session, const HttpRequest& request, const BodyFile& target,
              int64_t expectedSize, const std::function<Sha256Hasher*()>& restartWhole = nullptr);

// GET of a zlib stream of at most bodyLimit bytes whose content (at most
// expectedSize bytes: nothing past it is written) is appended to the file like
// GetToFile's; the body's own bytes go through the rate limit. A body that
// does not decode stops with its status and a reason in LastFailure; the
// caller finds the size or digest wrong.
int GetInflatedToFile(HttpSession& session, const HttpRequest& request, const BodyFile& target,
                      int64_t expectedSize, int64_t bodyLimit);

// What a GET of several ranges writes before part i (i from 0): put writes
// and hashes bytes of the caller's own, without counting them; false stops
// the transfer as a failed write.
using BeforePart =
    std::function<bool(size_t part, const std::function<bool(const uint8_t*, size_t)>& put)>;

// GET of the request's closed ranges, appended to the file like GetToFile's
// (the expected size is their length). 206 when the ranges came; a 200 answer
// (a server that ignores ranges) is returned at once without reading its
// body, so that the whole file is never received for a part of it. Several
// ranges (2 to kMostRangesPerRequest, ascending and apart, the header at most
// kMostRangeHeaderBytes) go in one request answered as multipart/byteranges:
// each part is checked to be the next range asked for, and before each,
// beforePart may write bytes of its own. kHttpOneRange: one range for
// several; kHttpSeveralRefused: a 416 to several; kHttpFewerParts: the parts
// of the first ranges only, in a whole answer (their bytes are kept, the
// session's Ranges().mostRanges says how many); kHttpBadParts when the parts
// are not the ranges asked for; 0 when the body broke off or ended early
// (what came is kept).
int GetRangesToFile(HttpSession& session, const HttpRequest& request, const BodyFile& target,
                    const BeforePart& beforePart = nullptr);
