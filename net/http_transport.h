// What each platform's HTTP stack gives HttpSession: splitting an address,
// opening a connection to its host and one GET whose answer goes to a
// BodyReceiver (the BodyIntake in front of a chain of body stages). The
// request and answer rules both stacks share live in net/http_session.cpp,
// net/answer_head.cpp and the stages; the platform files hold only open,
// send, read a header by its name, read a piece, close, and their own error
// texts.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "net/body_receiver.h"
#include "net/http_session.h"

struct HttpAddress {
  bool secure = false;
  std::u16string host;  // as the log shows it (an IPv6 literal as the stack gives it)
  int port = 0;         // always set: the scheme's own when the address has none
  std::u16string path;  // as written, trailing "/" included
};

using HttpHandles = std::unique_ptr<HttpSession::Handles, HttpSession::CloseHandles>;

// Splits "http[s]://[user[:password]@]host[:port][/path]" the platform's way
// (a host of at most 255 units, a path of at most 1023); false when it does
// not split or the platform has no HTTP stack.
bool SplitHttpAddress(const std::u16string& address, HttpAddress* out);

// Opens a session to the address's host and connects; null when it cannot.
// timeoutMs and proxy as HttpSession::timeoutMs and HttpSession::proxy.
HttpHandles OpenHttpHandles(const HttpAddress& address, int timeoutMs, const std::u16string& proxy);

// Sends "GET fullPath" (with "Range: bytes=<range>" unless range is empty, and
// the header lines "Name: value" of headers) and hands the answer to the sink:
// its head (ReadAnswerHead) as soon as the headers of the final answer are
// complete, then the body piece by piece, until the body ends or the sink
// says stop. Returns the status, or 0 with the stack's reason in *failure
// when no answer came or the body broke off. When the sink stopped, the sink
// tells the request's result.
int ExchangeHttp(HttpSession::Handles& handles, const std::u16string& fullPath,
                 const std::string& range, const std::vector<std::string>& headers,
                 BodyReceiver& sink, std::u16string* failure);
