// The WinHTTP session handles the open HttpSessions share: one per proxy and
// timeout, kept while any session uses it. WinHTTP keeps its pool of idle
// connections in the session handle, so a request of any session reuses a
// kept-alive connection to its host that another one opened; with the last
// user the handle and its connections close.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "net/win32/browser_proxy.h"

struct SharedWinHttp {
  HINTERNET session = nullptr;
  BrowserProxySettings browser;  // the settings the handle was opened with
  ~SharedWinHttp();

  // Whether the request's connection (its two ends, WINHTTP_OPTION_CONNECTION_INFO)
  // is one that none of the handle's requests had before: 1 new, 0 reused,
  // -1 when WinHTTP does not tell.
  int NewConnection(HINTERNET request);

 private:
  std::mutex lock_;
  std::set<std::string> seen_;  // the ends of every connection seen
};

// The shared handle for key, opened by open (which fills session and browser;
// false when it cannot) when no open session uses one; null when it cannot be
// opened.
std::shared_ptr<SharedWinHttp> ShareWinHttpSession(
    const std::u16string& key, const std::function<bool(SharedWinHttp*)>& open);
