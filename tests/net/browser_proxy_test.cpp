// The browser's proxy settings as Windows 7 and 8.0 leave them to the program:
// a configuration script served by the fault server, run by the real WinHTTP
// (under Wine its own script engine), the fixed proxy when the script gives
// no answer, else a direct connection. Wine has the automatic mode of
// Windows 8.1, so the sessions here are forced onto the fallback through the
// tests' override.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "common/fault_route.h"
#include "common/temp_game_folder.h"
#include "common/test_servers.h"
#include "net/http_result.h"
#include "net/http_session.h"
#include "net/win32/browser_proxy.h"
#include "platform/win32/system_dll.h"

namespace {

// Answers by the request's host and path, so that the address the script is
// asked about shows in its answer.
constexpr char kScript[] =
    "function FindProxyForURL(url, host) {\n"
    "  if (host == \"127.0.0.2\") return \"DIRECT\";\n"
    "  if (shExpMatch(url, \"*/files/*\")) return \"PROXY 127.0.0.1:3129\";\n"
    "  return \"PROXY 127.0.0.1:3128\";\n"
    "}\n";
constexpr char kDirectScript[] = "function FindProxyForURL(url, host) { return \"DIRECT\"; }\n";
constexpr char kBrokenScript[] = "function FindProxyForURL(url, host) { return ; (\n";

// A WinHTTP session without a proxy, as the launcher opens one for the script.
class ScriptSession {
 public:
  ScriptSession() {
    open_ = SystemFunction<decltype(&WinHttpOpen)>(L"winhttp.dll", "WinHttpOpen");
    close_ = SystemFunction<decltype(&WinHttpCloseHandle)>(L"winhttp.dll", "WinHttpCloseHandle");
    if (open_) {
      handle_ = open_(L"test", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                      WINHTTP_NO_PROXY_BYPASS, 0);
    }
  }
  ~ScriptSession() {
    if (handle_ && close_) close_(handle_);
  }
  HINTERNET get() const { return handle_; }

 private:
  decltype(&WinHttpOpen) open_ = nullptr;
  decltype(&WinHttpCloseHandle) close_ = nullptr;
  HINTERNET handle_ = nullptr;
};

// Sessions follow the given settings while it lives.
struct ForcedBrowserProxy {
  explicit ForcedBrowserProxy(const BrowserProxySettings& settings) {
    OverrideBrowserProxyForTests(&settings);
  }
  ~ForcedBrowserProxy() { OverrideBrowserProxyForTests(nullptr); }
};

class BrowserProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!LoadTestServers(&servers_)) GTEST_SKIP() << "no test servers (VORAND_TEST_SERVERS)";
    prefix_ = FreshRoutePrefix("browser-proxy");
  }

  // A script of its own path (WinHTTP keeps a fetched script by its address).
  std::string ServeScript(const std::string& name, const char* body) {
    const std::string path = prefix_ + "/" + name + ".pac";
    EXPECT_TRUE(ProgramFaultRoute(servers_, path, 200, body));
    return path;
  }
  std::u16string Address(const std::string& path) const {
    return servers_.faultUrl + Utf8ToWide(path);
  }
  size_t TimesFetched(const std::string& path) const {
    const std::string requests = FaultServerRequests(servers_, path);
    size_t count = 0;
    for (size_t at = requests.find(path); at != std::string::npos; at = requests.find(path, at + 1))
      ++count;
    return count;
  }

  TestServers servers_;
  std::string prefix_;
};

TEST_F(BrowserProxyTest, ScriptThenFixedProxyThenDirect) {
  const std::u16string fixed = u"127.0.0.1:4000";
  const std::u16string missing = Address(prefix_ + "/missing.pac");
  const std::u16string closed = u"http://127.0.0.1:1/proxy.pac";
  struct Case {
    const char* name;
    const char* script;         // served; null: the address below
    const std::u16string* scriptAddress;
    const std::u16string* proxy;  // the fixed proxy, null: none
    const char16_t* url;
    bool askScript;
    const char16_t* expected;   // the proxy, empty: directly
    bool fromScript;
    bool scriptFails;
  } cases[] = {
      {"script names a proxy", kScript, nullptr, nullptr, u"http://127.0.0.1:9/api/launcher", true,
       u"127.0.0.1:3128", true, false},
      {"script answers by the path", kScript, nullptr, nullptr,
       u"https://127.0.0.1/files/abc", true, u"127.0.0.1:3129", true, false},
      {"script answers DIRECT for a host", kScript, nullptr, &fixed, u"http://127.0.0.2:9/x", true,
       u"", true, false},
      {"script over the fixed proxy", kScript, nullptr, &fixed, u"http://127.0.0.1:9/x", true,
       u"127.0.0.1:3128", true, false},
      {"missing script, fixed proxy", nullptr, &missing, &fixed, u"http://127.0.0.1:9/x", true,
       u"127.0.0.1:4000", false, true},
      {"missing script, no fixed proxy", nullptr, &missing, nullptr, u"http://127.0.0.1:9/x",
       true, u"", false, true},
      {"script on a closed port", nullptr, &closed, nullptr, u"http://127.0.0.1:9/x", true, u"",
       false, true},
      {"broken script, fixed proxy", kBrokenScript, nullptr, &fixed, u"http://127.0.0.1:9/x",
       true, u"127.0.0.1:4000", false, true},
      {"script failed before: not asked", kScript, nullptr, &fixed, u"http://127.0.0.1:9/x",
       false, u"127.0.0.1:4000", false, false},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptSession session;
    ASSERT_TRUE(session.get());
    BrowserProxySettings settings;
    std::string served;
    if (c.script) {
      served = ServeScript("case" + std::to_string(index++), c.script);
      settings.scriptAddress = Address(served);
    } else {
      settings.scriptAddress = *c.scriptAddress;
    }
    if (c.proxy) {
      settings.proxy = *c.proxy;
      settings.bypass = u"<local>";
    }
    const RequestProxy choice = ChooseRequestProxy(session.get(), settings, c.url, c.askScript);
    EXPECT_EQ(WideToUtf8(choice.proxy), WideToUtf8(c.expected));
    EXPECT_EQ(choice.named, c.expected[0] != u'\0');
    EXPECT_EQ(WideToUtf8(choice.bypass), choice.named && !c.fromScript ? "<local>" : "");
    EXPECT_EQ(choice.fromScript, c.fromScript);
    EXPECT_EQ(choice.scriptError != 0, c.scriptFails) << choice.scriptError;
    if (!served.empty()) {
      EXPECT_EQ(TimesFetched(served) > 0, c.askScript);
    }
  }
}

TEST_F(BrowserProxyTest, FixedProxyAloneAsksNoScript) {
  ScriptSession session;
  ASSERT_TRUE(session.get());
  BrowserProxySettings settings;
  settings.proxy = u"http=127.0.0.1:4000;https=127.0.0.1:4001";
  const RequestProxy choice = ChooseRequestProxy(session.get(), settings, u"http://h/x", true);
  EXPECT_TRUE(choice.named);
  EXPECT_EQ(WideToUtf8(choice.proxy), "http=127.0.0.1:4000;https=127.0.0.1:4001");
  EXPECT_EQ(choice.scriptError, 0u);
}

// A whole session on the fallback: the script is fetched for the request and
// its answer taken; a script that gives none is said once, and the request
// goes directly.
TEST_F(BrowserProxyTest, SessionsFollowTheScript) {
  struct Case {
    const char* name;
    const char* script;  // null: a missing script
    bool saidOnce;
  } cases[] = {
      {"script answers DIRECT", kDirectScript, false},
      {"missing script", nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path =
        c.script ? ServeScript(std::string("session-") + c.name[0], c.script) : prefix_ + "/none.pac";
    BrowserProxySettings settings;
    settings.scriptAddress = Address(path);
    const ForcedBrowserProxy forced(settings);
    LogCapture log;
    HttpSession session;
    session.timeoutMs = 5000;
    ASSERT_TRUE(session.Open(servers_.nginxUrl));
    for (int round = 0; round < 2; ++round) {
      std::string body;
      EXPECT_EQ(GetToMemory(session, {.path = u"/hello.txt", .fresh = true}, &body, 1 << 20), 200)
          << WideToUtf8(session.LastFailure());
      EXPECT_EQ(body, "Hello, Vorand!\n");
    }
    EXPECT_GT(TimesFetched(path), 0u);
    size_t said = 0;
    for (const std::string& line : log.Lines()) {
      if (line.rfind("the browser's proxy script gave no answer (WinHTTP error ", 0) != 0) continue;
      ++said;
      EXPECT_NE(line.find("): requests go directly"), std::string::npos) << line;
    }
    EXPECT_EQ(said, c.saidOnce ? 1u : 0u);
  }
}

// The settings as Internet Options stores them (the same layout Windows and
// Wine read): version 0x46, a counter, the flags, then the fixed proxy, its
// bypass list and the script's address, each a length and its characters.
class BrowserSettingsRegistry : public ::testing::Test {
 protected:
  static constexpr wchar_t kKey[] =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
  static constexpr wchar_t kValue[] = L"DefaultConnectionSettings";

  void SetUp() override {
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_READ | KEY_WRITE,
                              nullptr, &key_, nullptr),
              ERROR_SUCCESS);
    DWORD size = 0;
    had_ = RegQueryValueExW(key_, kValue, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS;
    saved_.resize(size);
    if (had_ && size)
      RegQueryValueExW(key_, kValue, nullptr, nullptr, saved_.data(), &size);
  }
  void TearDown() override {
    if (!key_) return;
    if (had_)
      RegSetValueExW(key_, kValue, 0, REG_BINARY, saved_.data(), static_cast<DWORD>(saved_.size()));
    else
      RegDeleteValueW(key_, kValue);
    RegCloseKey(key_);
  }
  void Store(DWORD flags, const std::string& proxy, const std::string& bypass,
             const std::string& script) {
    std::vector<BYTE> blob;
    auto dword = [&](DWORD value) {
      for (int i = 0; i < 4; ++i) blob.push_back(static_cast<BYTE>(value >> (8 * i)));
    };
    auto text = [&](const std::string& value) {
      dword(static_cast<DWORD>(value.size()));
      blob.insert(blob.end(), value.begin(), value.end());
    };
    dword(0x46);
    dword(1);
    dword(flags);
    text(proxy);
    text(bypass);
    text(script);
    dword(0);
    blob.resize(blob.size() + 28);
    ASSERT_EQ(RegSetValueExW(key_, kValue, 0, REG_BINARY, blob.data(),
                             static_cast<DWORD>(blob.size())),
              ERROR_SUCCESS);
  }

  HKEY key_ = nullptr;
  bool had_ = false;
  std::vector<BYTE> saved_;
};

TEST_F(BrowserSettingsRegistry, ReadsEveryPartOfTheUsersSettings) {
  // flags: 1 direct, 2 a fixed proxy, 4 a script, 8 detect
  struct Case {
    const char* name;
    DWORD flags;
    bool autoDetect;
    const char* proxy;
    const char* bypass;
    const char* script;
  } cases[] = {
      {"script and fixed proxy", 1 | 2 | 4, false, "127.0.0.1:4000", "<local>",
       "http://127.0.0.1:9/proxy.pac"},
      {"detect alone", 1 | 8, true, "", "", ""},
      {"fixed proxy alone", 1 | 2, false, "127.0.0.1:4000", "*.example.net", ""},
      {"nothing", 1, false, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store(c.flags, "127.0.0.1:4000", c.bypass[0] ? c.bypass : "<local>",
          "http://127.0.0.1:9/proxy.pac");
    BrowserProxySettings settings;
    ASSERT_TRUE(ReadBrowserProxySettings(&settings));
    EXPECT_EQ(settings.autoDetect, c.autoDetect);
    EXPECT_EQ(WideToUtf8(settings.proxy), c.proxy);
    EXPECT_EQ(WideToUtf8(settings.bypass), c.bypass);
    EXPECT_EQ(WideToUtf8(settings.scriptAddress), c.script);
  }
}

}  // namespace
#endif
