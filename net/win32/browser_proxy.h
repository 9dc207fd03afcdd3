// The current user's browser proxy settings (Internet Options), which Windows
// 7 and 8.0 make each program follow itself, WinHTTP having no automatic mode
// there: a configuration script (named, or found by WPAD), then the fixed
// proxy, then a direct connection.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include <string>

struct BrowserProxySettings {
  bool autoDetect = false;       // find the script on the network (DHCP, then DNS)
  std::u16string scriptAddress;  // the configuration script's address
  std::u16string proxy;          // the fixed proxy list ("host:port", "http=h:p;https=h:p")
  std::u16string bypass;         // its bypass list

  bool HasScript() const { return autoDetect || !scriptAddress.empty(); }
};

// The settings of the current user (every string the system hands over is
// freed); false when they cannot be read.
bool ReadBrowserProxySettings(BrowserProxySettings* out);

// What one request goes through.
struct RequestProxy {
  bool named = false;        // through proxy (and its bypass list); else directly
  std::u16string proxy;
  std::u16string bypass;
  bool fromScript = false;   // the script's answer (a "DIRECT" answer too)
  DWORD scriptError = 0;     // why the script gave none (0: it answered, or was not asked)
};

// The proxy for the request to url: the script's answer when the settings
// name or detect one and askScript holds, else the fixed proxy, else none.
// session is the request's WinHTTP session, which keeps the downloaded script.
RequestProxy ChooseRequestProxy(HINTERNET session, const BrowserProxySettings& settings,
                                const std::u16string& url, bool askScript);

// Hands the choice to the request (WINHTTP_OPTION_PROXY); false when WinHTTP
// refuses it. A direct choice sets nothing: the session has no proxy.
bool ApplyRequestProxy(HINTERNET request, const RequestProxy& choice);

// For the unit tests only: from now on sessions without a named proxy take
// these settings as Windows 7 would (without the automatic mode and without
// reading the user's own); null goes back to the system's way.
void OverrideBrowserProxyForTests(const BrowserProxySettings* settings);

// The override when one is set.
bool BrowserProxyOverride(BrowserProxySettings* out);
