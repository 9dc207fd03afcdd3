#include "net/win32/browser_proxy.h"

#include <mutex>
#include <optional>

#include "platform/win32/system_dll.h"

namespace {

const wchar_t* Wide(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

// Takes over a string WinHTTP allocated: copied out and freed.
std::u16string TakeGlobal(LPWSTR text) {
  if (!text) return std::u16string();
  std::u16string copy(reinterpret_cast<const char16_t*>(text));
  GlobalFree(text);
  return copy;
}

struct BrowserProxyApi {
  decltype(&WinHttpGetIEProxyConfigForCurrentUser) ieProxyConfig = nullptr;
  decltype(&WinHttpGetProxyForUrl) proxyForUrl = nullptr;
  decltype(&WinHttpSetOption) setOption = nullptr;

  BrowserProxyApi() {
    const wchar_t* dll = L"winhttp.dll";
    ieProxyConfig = SystemFunction<decltype(ieProxyConfig)>(dll, "WinHttpGetIEProxyConfigForCurrentUser");
    proxyForUrl = SystemFunction<decltype(proxyForUrl)>(dll, "WinHttpGetProxyForUrl");
    setOption = SystemFunction<decltype(setOption)>(dll, "WinHttpSetOption");
  }
};

const BrowserProxyApi& Api() {
  static const BrowserProxyApi api;
  return api;
}

std::mutex OverrideLock;
std::optional<BrowserProxySettings> Override;

// The script's answer for url; false, with the reason in *error, when there is
// none (no script found, it could not be fetched or run).
bool AskScript(HINTERNET session, const BrowserProxySettings& settings, const std::u16string& url,
               RequestProxy* out, DWORD* error) {
  const BrowserProxyApi& api = Api();
  if (!api.proxyForUrl) {
    *error = ERROR_PROC_NOT_FOUND;
    return false;
  }
  WINHTTP_AUTOPROXY_OPTIONS options = {};
  if (settings.autoDetect) {
    options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  if (!settings.scriptAddress.empty()) {
    options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = Wide(settings.scriptAddress);
  }
  // A script behind the company's sign-in is fetched with the user's own logon.
  options.fAutoLogonIfChallenged = TRUE;
  WINHTTP_PROXY_INFO info = {};
  if (!api.proxyForUrl(session, Wide(url), &options, &info)) {
    *error = GetLastError();
    return false;
  }
  out->proxy = TakeGlobal(info.lpszProxy);
  out->bypass = TakeGlobal(info.lpszProxyBypass);
  out->named = info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && !out->proxy.empty();
  if (!out->named) {
    out->proxy.clear();
    out->bypass.clear();
  }
  out->fromScript = true;
  return true;
}

}  // namespace

bool ReadBrowserProxySettings(BrowserProxySettings* out) {
  const BrowserProxyApi& api = Api();
  if (!api.ieProxyConfig) return false;
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config = {};
  if (!api.ieProxyConfig(&config)) return false;
  out->autoDetect = config.fAutoDetect != FALSE;
  out->scriptAddress = TakeGlobal(config.lpszAutoConfigUrl);
  out->proxy = TakeGlobal(config.lpszProxy);
  out->bypass = TakeGlobal(config.lpszProxyBypass);
  return true;
}

RequestProxy ChooseRequestProxy(HINTERNET session, const BrowserProxySettings& settings,
                                const std::u16string& url, bool askScript) {
  RequestProxy choice;
  if (askScript && settings.HasScript() &&
      AskScript(session, settings, url, &choice, &choice.scriptError)) {
    return choice;
  }
  if (!settings.proxy.empty()) {
    choice.named = true;
    choice.proxy = settings.proxy;
    choice.bypass = settings.bypass;
  }
  return choice;
}

bool ApplyRequestProxy(HINTERNET request, const RequestProxy& choice) {
  if (!choice.named) return true;
  const BrowserProxyApi& api = Api();
  if (!api.setOption) return false;
  WINHTTP_PROXY_INFO info = {};
  info.dwAccessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
  info.lpszProxy = const_cast<LPWSTR>(Wide(choice.proxy));
  info.lpszProxyBypass = choice.bypass.empty() ? nullptr : const_cast<LPWSTR>(Wide(choice.bypass));
  return api.setOption(request, WINHTTP_OPTION_PROXY, &info, sizeof info) != FALSE;
}

void OverrideBrowserProxyForTests(const BrowserProxySettings* settings) {
  std::lock_guard<std::mutex> hold(OverrideLock);
  if (settings)
    Override = *settings;
  else
    Override.reset();
}

bool BrowserProxyOverride(BrowserProxySettings* out) {
  std::lock_guard<std::mutex> hold(OverrideLock);
  if (!Override) return false;
  *out = *Override;
  return true;
}
