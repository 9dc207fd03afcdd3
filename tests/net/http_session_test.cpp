// HttpSession against real servers on 127.0.0.1: nginx for plain answers, the
// fault server for broken ones and to see what was sent.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "common/temp_game_folder.h"
#include "common/test_servers.h"
#include "core/status_board.h"
#include "net/http_result.h"
#include "net/http_session.h"
#include "net/sha256.h"
#include "net/test_bytes.h"
#include "platform/fs.h"

namespace {

std::u16string FilePath(const TempGameFolder& folder, const std::string& name) {
  return GameFolder + Utf8ToWide(name);
}

// The result and counts of one GetToFile into a fresh file of the folder (from
// offset on when it is above 0).
struct FileFetch {
  int result = 0;
  int64_t fileCount = 0;
  int64_t sharedCount = 0;
  std::string digest;
};

FileFetch FetchToFile(HttpSession& session, const std::u16string& path, const std::u16string& target,
                      int64_t offset, int64_t expectedSize, const std::string& alreadyThere = {}) {
  FileFetch fetch;
  plat::File file;
  EXPECT_TRUE(file.Open(target, plat::OpenMode::AppendCreate));
  Sha256Hasher hasher;
  hasher.Feed(alreadyThere.data(), alreadyThere.size());
  std::atomic<int64_t> shared{0};
  fetch.fileCount = offset;
  HttpRequest request{.path = path};
  if (offset > 0) request.ranges = {{offset, kRangeToEnd}};
  fetch.result =
      GetToFile(session, request, {&file, &hasher, &fetch.fileCount, &shared}, expectedSize);
  file.Close();
  fetch.sharedCount = shared.load();
  fetch.digest = hasher.FinishHex();
  return fetch;
}

// A path of the fault server's that no other test, and no earlier run against
// the same servers, uses.
std::string FaultPath(const char* name) {
  static const std::string run = std::to_string(std::random_device()());
  return "/net-test/" + run + "/" + name;
}

class HttpSessionServers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!LoadTestServers(&servers_)) GTEST_SKIP() << "no test servers (VORAND_TEST_SERVERS)";
    big_ = servers_.Find("big.bin");
    ASSERT_NE(big_, nullptr);
  }
  TestServers servers_;
  const TestServerFile* big_ = nullptr;
};

}  // namespace

TEST(HttpSessionOpen, SplitsTheAddress) {
  const std::u16string host255(255, u'h');
  const std::u16string host256(256, u'h');
  struct Case {
    std::u16string address;
    bool opens;
    bool secure;
    std::u16string basePath;
  } cases[] = {
      {u"https://patch.example.com/", true, true, u""},
      {u"https://patch.example.com", true, true, u""},
      {u"http://patch.example.com/a/b//", true, false, u"/a/b"},
      {u"http://patch.example.com:8080/x", true, false, u"/x"},
      {u"HTTP://patch.example.com/patch/", true, false, u"/patch"},
      {u"http://" + host255 + u"/", true, false, u""},
      {u"http://" + host256 + u"/", false, false, u""},
      {u"ftp://patch.example.com/", false, false, u""},
      {u"patch.example.com", false, false, u""},
      {u"", false, false, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.address).substr(0, 60));
    HttpSession session;
    EXPECT_EQ(session.Open(c.address), c.opens);
    if (c.opens) {
      EXPECT_EQ(session.secure, c.secure);
      EXPECT_EQ(WideToUtf8(session.basePath), WideToUtf8(c.basePath));
    }
    session.Close();
    EXPECT_TRUE(session.basePath.empty());
  }
}

TEST(HttpSessionOpen, UnopenedOrClosedSessionFailsRequests) {
  HttpSession session;
  std::string body = "keep";
  EXPECT_EQ(GetToMemory(session, {.path = u"/x", .fresh = true}, &body, 100), 0);
  session.Close();
  session.Close();
  EXPECT_EQ(body, "keep");
}

TEST_F(HttpSessionServers, GetAnswersWithStatusAndBody) {
  struct Case {
    const char* name;
    std::u16string address;
    std::u16string path;
    size_t limit;
    int result;
    std::string body;  // after the call, starting from "keep"
  } cases[] = {
      {"200 appends the body", servers_.nginxUrl, u"/hello.txt", kWebsiteAnswerLimit, 200,
       "keepHello, Vorand!\n"},
      {"empty body", servers_.nginxUrl, u"/empty.bin", kWebsiteAnswerLimit, 200, "keep"},
      {"404 appends nothing", servers_.nginxUrl, u"/missing.txt", kWebsiteAnswerLimit, 404, "keep"},
      {"base path in front of the request path", servers_.nginxUrl + u"/files//",
       Utf8ToWide("/" + servers_.Find("hello.txt")->sha256), kWebsiteAnswerLimit, 200,
       "keepHello, Vorand!\n"},
      {"body exactly at the limit", servers_.nginxUrl, u"/hello.txt", 15, 200,
       "keepHello, Vorand!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpSession session;
    ASSERT_TRUE(session.Open(c.address));
    std::string body = "keep";
    EXPECT_EQ(GetToMemory(session, {.path = c.path, .fresh = true}, &body, c.limit), c.result);
    EXPECT_EQ(body, c.body);
  }
}

TEST_F(HttpSessionServers, GetGivesZeroForABodyOverItsLimit) {
  ASSERT_TRUE(ProgramFaultServer(servers_, "path=" + FaultPath("endless") + "&mode=endless"));
  struct Case {
    const char* name;
    std::u16string address;
    std::u16string path;
    size_t limit;
  } cases[] = {
      {"a file one byte over", servers_.nginxUrl, u"/hello.txt", 14},
      {"a 3 MiB file over 1 MiB", servers_.nginxUrl, u"/big.bin", kWebsiteAnswerLimit},
      {"a body that never ends", servers_.faultUrl, Utf8ToWide(FaultPath("endless")),
       kWebsiteAnswerLimit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpSession session;
    ASSERT_TRUE(session.Open(c.address));
    std::string body;
    EXPECT_EQ(GetToMemory(session, {.path = c.path, .fresh = true}, &body, c.limit), 0);
    EXPECT_LE(body.size(), c.limit);
  }
}

TEST_F(HttpSessionServers, ClosedPortGivesZero) {
  // Nothing listens on port 1 here.
  HttpSession session;
  ASSERT_TRUE(session.Open(u"http://127.0.0.1:1/"));
  std::string body;
  EXPECT_EQ(GetToMemory(session, {.path = u"/hello.txt", .fresh = true}, &body, 100), 0);
  TempGameFolder folder;
  FileFetch fetch = FetchToFile(session, u"/big.bin", FilePath(folder, "x"), 0, 100);
  EXPECT_EQ(fetch.result, 0);
  EXPECT_EQ(fetch.sharedCount, 0);
}

TEST_F(HttpSessionServers, SessionServesSeveralRequests) {
  HttpSession session;
  ASSERT_TRUE(session.Open(servers_.nginxUrl));
  for (int i = 0; i < 3; ++i) {
    std::string body;
    EXPECT_EQ(GetToMemory(session, {.path = u"/hello.txt", .fresh = true}, &body, 100), 200);
    EXPECT_EQ(body, "Hello, Vorand!\n");
    EXPECT_EQ(GetToMemory(session, {.path = u"/missing", .fresh = true}, &body, 100), 404);
  }
}

TEST_F(HttpSessionServers, GetToFileWritesHashesAndCountsTheWholeBody) {
  TempGameFolder folder;
  HttpSession session;
  ASSERT_TRUE(session.Open(servers_.nginxUrl));
  FileFetch fetch = FetchToFile(session, u"/big.bin", FilePath(folder, "big"), 0, big_->size);
  EXPECT_EQ(fetch.result, 200);
  EXPECT_EQ(fetch.fileCount, big_->size);
  EXPECT_EQ(fetch.sharedCount, big_->size);
  EXPECT_EQ(fetch.digest, big_->sha256);
  EXPECT_EQ(folder.Read("big"), PatternBytes(big_->size));
}

TEST_F(HttpSessionServers, GetToFileResumesWithARange) {
  const int64_t offset = 1000000;
  const std::string whole = PatternBytes(big_->size);
  const std::string head = whole.substr(0, offset);
  for (const std::u16string& address : {servers_.nginxUrl, servers_.faultUrl}) {
    SCOPED_TRACE(WideToUtf8(address));
    TempGameFolder folder;
    folder.Write("part", head);
    HttpSession session;
    ASSERT_TRUE(session.Open(address));
    FileFetch fetch = FetchToFile(session, u"/big.bin", FilePath(folder, "part"), offset, big_->size, head);
    EXPECT_EQ(fetch.result, 206);
    EXPECT_EQ(fetch.fileCount, big_->size);
    EXPECT_EQ(fetch.sharedCount, big_->size - offset);
    EXPECT_EQ(fetch.digest, big_->sha256);
    EXPECT_TRUE(folder.Read("part") == whole);
  }
}

TEST_F(HttpSessionServers, GetRangeToFileAppendsTheBytesAskedFor) {
  const std::string whole = PatternBytes(big_->size);
  const int64_t first = 1000000, last = 1099999;
  for (const std::u16string& address : {servers_.nginxUrl, servers_.faultUrl}) {
    SCOPED_TRACE(WideToUtf8(address));
    TempGameFolder folder;
    folder.Write("part", "head");
    HttpSession session;
    ASSERT_TRUE(session.Open(address));
    plat::File file;
    ASSERT_TRUE(file.Open(FilePath(folder, "part"), plat::OpenMode::AppendCreate));
    Sha256Hasher hasher;
    int64_t count = 0;
    std::atomic<int64_t> shared{5};
    EXPECT_EQ(GetRangesToFile(session, {.path = u"/big.bin", .ranges = {{first, last}}},
                              {&file, &hasher, &count, &shared}),
              206);
    file.Close();
    const std::string range = whole.substr(first, last - first + 1);
    EXPECT_EQ(count, last - first + 1);
    EXPECT_EQ(shared.load(), 5 + count);
    EXPECT_EQ(hasher.FinishHex(), Sha256Hex(range));
    EXPECT_TRUE(folder.Read("part") == "head" + range);
  }
}

// Several ranges in one request: the parts' bytes are appended in order, with
// the caller's own bytes before each part after the first; a server that
// answers with one range or 200 has its body left unread and is remembered.
TEST_F(HttpSessionServers, GetRangesToFileTakesTheMultipartAnswer) {
  const std::string whole = PatternBytes(big_->size);
  const std::vector<RangeSpan> ranges = {{10, 99999}, {200000, 200009}, {900000, 1099999}};
  const std::vector<RangeSpan> small = {{10, 99}, {200, 209}};
  const std::string refusing = FaultPath("multi-refused");
  ASSERT_TRUE(ProgramFaultServer(servers_, "path=" + refusing + "&body=" + std::string(30000, 'x') +
                                               "&mode=one-range"));
  // A 416 as Varnish answers several ranges, and one to ranges past the end.
  const std::string unsatisfied = FaultPath("multi-416");
  const std::string pastTheEnd = FaultPath("past-416");
  for (const auto& [path, length] : {std::pair{unsatisfied, "30000"}, {pastTheEnd, "150"}}) {
    const std::string contentRange = "%7B%22Content-Range%22%3A%22bytes%20*%2F" +
                                     std::string(length) + "%22%7D";  // {"Content-Range": ...}
    ASSERT_TRUE(ProgramFaultServer(servers_, "path=" + path + "&mode=status:416&headers=" +
                                                 contentRange));
  }
  struct Case {
    std::u16string address;
    std::u16string path;
    std::vector<RangeSpan> ranges;
    int result;
    bool refused;
  } cases[] = {
      {servers_.nginxUrl, u"/big.bin", ranges, 206, false},
      {servers_.faultUrl, u"/big.bin", ranges, 206, false},
      {servers_.faultUrl, Utf8ToWide(refusing), small, kHttpOneRange, true},
      {servers_.faultUrl, Utf8ToWide(unsatisfied), small, kHttpSeveralRefused, true},
      {servers_.faultUrl, Utf8ToWide(pastTheEnd), small, 416, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.address + c.path));
    TempGameFolder folder;
    HttpSession session;
    ASSERT_TRUE(session.Open(c.address));
    plat::File file;
    ASSERT_TRUE(file.Open(FilePath(folder, "part"), plat::OpenMode::AppendCreate));
    Sha256Hasher hasher;
    int64_t count = 0;
    std::atomic<int64_t> shared{0};
    std::vector<size_t> begun;
    auto beforePart = [&](size_t part, const std::function<bool(const uint8_t*, size_t)>& put) {
      begun.push_back(part);
      return part == 0 || put(reinterpret_cast<const uint8_t*>("|"), 1);
    };
    EXPECT_EQ(GetRangesToFile(session, {.path = c.path, .ranges = c.ranges},
                              {&file, &hasher, &count, &shared}, beforePart),
              c.result);
    file.Close();
    EXPECT_EQ(session.MultiRangeRefused(), c.refused);
    std::string expected;
    const bool taken = c.result == 206;
    for (size_t i = 0; taken && i < c.ranges.size(); ++i) {
      if (i > 0) expected += '|';
      expected += whole.substr(c.ranges[i].first, c.ranges[i].last - c.ranges[i].first + 1);
    }
    EXPECT_EQ(count, static_cast<int64_t>(expected.size()) - (taken ? 2 : 0));
    EXPECT_EQ(shared.load(), count);
    EXPECT_EQ(begun.size(), taken ? 3u : 0u);
    EXPECT_FALSE(session.Ranges().refusesRanges);
    EXPECT_TRUE(folder.Read("part") == expected);
    EXPECT_EQ(hasher.FinishHex(), Sha256Hex(expected));
  }
}

// A server that ignores ranges answers 200 with the whole body, which is not
// read: nothing is written, hashed or counted.
TEST_F(HttpSessionServers, GetRangeToFileGivesTwoHundredWithoutReadingTheBody) {
  const std::string path = FaultPath("range-ignored");
  ASSERT_TRUE(ProgramFaultServer(servers_, "path=" + path + "&body=" + std::string(30000, 'x') +
                                               "&mode=ignore-range"));
  TempGameFolder folder;
  HttpSession session;
  ASSERT_TRUE(session.Open(servers_.faultUrl));
  plat::File file;
  ASSERT_TRUE(file.Open(FilePath(folder, "part"), plat::OpenMode::AppendCreate));
  Sha256Hasher hasher;
  int64_t count = 0;
  std::atomic<int64_t> shared{0};
  EXPECT_EQ(GetRangesToFile(session, {.path = Utf8ToWide(path), .ranges = {{5, 9}}},
                            {&file, &hasher, &count, &shared}),
            200);
  file.Close();
  // It never said "Accept-Ranges: bytes": no range is worth asking it again.
  EXPECT_TRUE(session.Ranges().refusesRanges);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(shared.load(), 0);
  EXPECT_EQ(folder.Read("part"), "");
  JsonValue requests;
  ASSERT_TRUE(JsonParse(FaultServerRequests(servers_, path), requests));
  ASSERT_EQ(requests.items.size(), 1u);
  EXPECT_EQ(requests.items[0].Member("range").AsString(), "bytes=5-9");
}

TEST_F(HttpSessionServers, SendsTheUserAgentTheRangeAndTheCacheHeaders) {
  // Each request path is unique to this test, so parallel tests cannot mix in.
  const std::string plain = FaultPath("agent-plain");
  const std::string resumed = FaultPath("agent-resumed");
  const std::string fetched = FaultPath("agent-get");
  const std::string content = FaultPath("agent-content");
  for (const std::string& path : {plain, resumed, fetched, content}) {
    ASSERT_TRUE(ProgramFaultServer(servers_, "path=" + path + "&body=0123456789"));
  }
  TempGameFolder folder;
  HttpSession session;
  ASSERT_TRUE(session.Open(servers_.faultUrl));
  EXPECT_EQ(FetchToFile(session, Utf8ToWide(plain), FilePath(folder, "a"), 0, 10).result, 200);
  EXPECT_EQ(FetchToFile(session, Utf8ToWide(resumed), FilePath(folder, "b"), 4, 10).result, 206);
  EXPECT_EQ(folder.Read("b"), "456789");
  std::string body;
  EXPECT_EQ(GetToMemory(session, {.path = Utf8ToWide(fetched), .fresh = true}, &body, 100), 200);
  EXPECT_EQ(GetToMemory(session, {.path = Utf8ToWide(content)}, &body, 100), 200);

  // The headers beyond host, user agent and connection handling, lowered.
  using Headers = std::map<std::string, std::string>;
  const Headers identity = {{"accept-encoding", "identity"}};
  const Headers fresh = {{"accept-encoding", "identity"},
                         {"cache-control", "no-cache"},
                         {"pragma", "no-cache"}};
  Headers ranged = identity;
  ranged["range"] = "bytes=4-";
  struct Expect {
    std::string path;
    Headers headers;
  } expects[] = {{plain, identity}, {resumed, ranged}, {fetched, fresh}, {content, identity}};
  for (const Expect& e : expects) {
    SCOPED_TRACE(e.path);
    JsonValue requests;
    ASSERT_TRUE(JsonParse(FaultServerRequests(servers_, e.path), requests));
    ASSERT_EQ(requests.items.size(), 1u);
    const JsonValue& request = requests.items[0];
    EXPECT_EQ(request.Member("user_agent").AsString(), "VorandLauncher/1");
    Headers sent;
    for (const JsonMember& header : request.Member("headers").members) {
      std::string name = WideToUtf8(LowerCaseWide(Utf8ToWide(header.key)));
      if (name == "host" || name == "user-agent" || name == "connection") continue;
      sent[name] = header.value.AsString();
    }
    EXPECT_EQ(sent, e.headers);
  }
}

// An answer in an encoding the launcher did not ask for is refused, and the
// failure names the encoding; a file's bytes are not kept.
TEST_F(HttpSessionServers, RefusesEncodedAnswers) {
  const std::string path = FaultPath("gzipped");
  ASSERT_TRUE(ProgramFaultServer(
      servers_, "path=" + path +
                    "&body=0123456789&headers=%7B%22Content-Encoding%22%3A%22gzip%22%7D"));
  TempGameFolder folder;
  HttpSession session;
  ASSERT_TRUE(session.Open(servers_.faultUrl));
  std::string body;
  EXPECT_EQ(GetToMemory(session, {.path = Utf8ToWide(path), .fresh = true}, &body, 100), 0);
  EXPECT_EQ(WideToUtf8(session.LastFailure()),
            "the answer has Content-Encoding gzip, and only identity is taken");
  EXPECT_EQ(FetchToFile(session, Utf8ToWide(path), FilePath(folder, "a"), 0, 10).result, 0);
  EXPECT_EQ(folder.Read("a"), "");
}

// A redirect is followed to the answer it points at, whose head and body are
// the request's: the redirect's own status and body reach no stage, into
// memory or into a file.
TEST_F(HttpSessionServers, FollowsARedirectToTheAnswerItPointsAt) {
  const std::string moved = FaultPath("moved");
  const std::string here = FaultPath("moved-here");
  ASSERT_TRUE(ProgramFaultServer(servers_, "path=" + here + "&body=0123456789"));
  ASSERT_TRUE(ProgramFaultServer(servers_, "path=" + moved +
                                               "&status=302&body=elsewhere&headers=%7B%22Location"
                                               "%22%3A%22" + here + "%22%7D"));
  TempGameFolder folder;
  HttpSession session;
  ASSERT_TRUE(session.Open(servers_.faultUrl));
  std::string body;
  EXPECT_EQ(GetToMemory(session, {.path = Utf8ToWide(moved), .fresh = true}, &body, 100), 200);
  EXPECT_EQ(body, "0123456789");
  FileFetch fetch = FetchToFile(session, Utf8ToWide(moved), FilePath(folder, "x"), 0, 10);
  EXPECT_EQ(fetch.result, 200);
  EXPECT_EQ(fetch.fileCount, 10);
  EXPECT_EQ(folder.Read("x"), "0123456789");
}

TEST_F(HttpSessionServers, BrokenTransferGivesZeroWithTheBytesThatCame) {
  const std::string path = FaultPath("broken");
  ASSERT_TRUE(ProgramFaultServer(servers_, "path=" + path + "&body=" + std::string(5000, 'x') +
                                               "&mode=break-after:1000"));
  TempGameFolder folder;
  HttpSession session;
  ASSERT_TRUE(session.Open(servers_.faultUrl));
  FileFetch fetch = FetchToFile(session, Utf8ToWide(path), FilePath(folder, "x"), 0, 5000);
  EXPECT_EQ(fetch.result, 0);
  EXPECT_EQ(fetch.fileCount, 1000);
  EXPECT_EQ(fetch.sharedCount, 1000);
  EXPECT_EQ(folder.Read("x"), std::string(1000, 'x'));

  std::string body;
  EXPECT_EQ(GetToMemory(session, {.path = Utf8ToWide(path), .fresh = true}, &body, 1u << 20), 0);
}

TEST_F(HttpSessionServers, GetToFileStopsAfterTheChunkPastTheExpectedSize) {
  const std::string path = FaultPath("endless-file");
  ASSERT_TRUE(ProgramFaultServer(servers_, "path=" + path + "&mode=endless"));
  for (const std::u16string& address : {servers_.nginxUrl, servers_.faultUrl}) {
    SCOPED_TRACE(WideToUtf8(address));
    std::u16string request = address == servers_.nginxUrl ? u"/big.bin" : Utf8ToWide(path);
    TempGameFolder folder;
    HttpSession session;
    ASSERT_TRUE(session.Open(address));
    FileFetch fetch = FetchToFile(session, request, FilePath(folder, "x"), 0, 1000);
    EXPECT_EQ(fetch.result, 200);
    EXPECT_GT(fetch.fileCount, 1000);
    EXPECT_LE(fetch.fileCount, 1000 + 65536);
    EXPECT_EQ(fetch.sharedCount, fetch.fileCount);
  }
}

TEST_F(HttpSessionServers, WriteFailureGivesMinusOneWithoutCountingTheChunk) {
  // A device that refuses every write, as a full disk does.
  std::u16string full = HostPath("/dev/full");
  HttpSession session;
  ASSERT_TRUE(session.Open(servers_.nginxUrl));
  plat::File file;
  ASSERT_TRUE(file.Open(full, plat::OpenMode::AppendCreate));
  Sha256Hasher hasher;
  std::atomic<int64_t> shared{0};
  int64_t count = 0;
  EXPECT_EQ(GetToFile(session, {.path = u"/big.bin"}, {&file, &hasher, &count, &shared}, big_->size),
            -1);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(shared.load(), 0);
  EXPECT_EQ(hasher.FinishHex(), Sha256Hex(""));
}

TEST_F(HttpSessionServers, QuitStopsAfterTheChunkInHand) {
  TempGameFolder folder;
  HttpSession session;
  ASSERT_TRUE(session.Open(servers_.nginxUrl));
  QuitRequested = true;
  FileFetch fetch = FetchToFile(session, u"/big.bin", FilePath(folder, "x"), 0, big_->size);
  QuitRequested = false;  // the flag is never cleared in the launcher; tests share the process
  EXPECT_EQ(fetch.result, -1);
  EXPECT_GT(fetch.fileCount, 0);
  EXPECT_LE(fetch.fileCount, 65536);
  EXPECT_EQ(fetch.sharedCount, fetch.fileCount);
  const std::string written = folder.Read("x");
  EXPECT_EQ(static_cast<int64_t>(written.size()), fetch.fileCount);
  EXPECT_EQ(written, PatternBytes(written.size()));
  EXPECT_EQ(fetch.digest, Sha256Hex(written));
}

// Every way a request can end without a usable answer leaves its own reason,
// which names the cause in the transport's own terms. Windows texts list
// Windows' own first, then Wine 8's: its WinHTTP hands on a socket timeout as
// WSAETIMEDOUT and reports any refused certificate as a secure channel error,
// without the secure-failure notification.
TEST_F(HttpSessionServers, RequestsWithoutAnAnswerSayWhy) {
  const std::string silent = FaultPath("silent");
  const std::string broken = FaultPath("broken-get");
  ASSERT_TRUE(ProgramFaultServer(servers_, "path=" + silent + "&mode=silent"));
  ASSERT_TRUE(ProgramFaultServer(servers_, "path=" + broken + "&body=" + std::string(5000, 'x') +
                                               "&mode=break-after:1000"));
  struct Case {
    const char* name;
    std::u16string address;
    std::u16string path;
    int result;
    std::string address_seen;  // empty: the address and path as given
    const char* native;  // in the reason on each layer; empty: no reason
    std::vector<const char*> windows;
  } cases[] = {
      {"closed port", u"http://127.0.0.1:1", u"/hello.txt", 0, "", "curl error 7: ",
       {"WinHTTP error 12029 (cannot connect)"}},
      {"no answer within the timeout", servers_.faultUrl, Utf8ToWide(silent), 0, "",
       "curl error 28: ", {"WinHTTP error 12002 (timeout)", "WinHTTP error 10060 (timeout)"}},
      {"unknown host", u"http://vorand-test.invalid", u"/hello.txt", 0, "", "curl error 6: ",
       {"WinHTTP error 12007 (name not resolved)"}},
      {"untrusted certificate", servers_.nginxTlsUrl, u"/hello.txt", 0, "",
       "certificate verify result 20: unable to get local issuer certificate",
       {"WinHTTP error 12175 (secure failure): untrusted certificate authority",
        "WinHTTP error 12157 (secure channel error)"}},
      // A TLS failure that is no certificate's says nothing of one.
      {"TLS to a plain HTTP server", u"https://" + servers_.nginxUrl.substr(7), u"/hello.txt", 0,
       "", "curl error 35: ", {"WinHTTP error 12"}},
      {"broken body", servers_.faultUrl, Utf8ToWide(broken), 0, "", "curl error 18: ",
       {"the connection closed after 1000 of 5000 bytes"}},
      {"not found", servers_.nginxUrl, u"/missing.txt", 404, "", "", {""}},
      {"credentials stay out", u"http://user:secret@127.0.0.1:1/base/", u"/x", 0,
       "http://127.0.0.1:1/base/x", "curl error 7: ", {"WinHTTP error 12029 (cannot connect)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpSession session;
    session.timeoutMs = 1500;
    ASSERT_TRUE(session.Open(c.address));
    std::string body;
    EXPECT_EQ(GetToMemory(session, {.path = c.path, .fresh = true}, &body, 1u << 20), c.result);
    const std::string failure = WideToUtf8(session.LastFailure());
#ifdef _WIN32
    const std::vector<const char*> expected = c.windows;
#else
    const std::vector<const char*> expected = {c.native};
#endif
    if (expected[0][0] == '\0') {
      EXPECT_EQ(failure, "");
    } else {
      bool found = false;
      for (const char* text : expected) found = found || failure.find(text) != std::string::npos;
      EXPECT_TRUE(found) << failure;
    }
    if (std::string(c.name) != "untrusted certificate") {
      EXPECT_EQ(failure.find("certificate"), std::string::npos) << failure;
    }
    const std::string seen =
        c.address_seen.empty() ? WideToUtf8(c.address + c.path) : c.address_seen;
    EXPECT_EQ(WideToUtf8(session.LastAddress()), seen);
    EXPECT_EQ(WideToUtf8(session.LastAddress()).find("secret"), std::string::npos);
    // A later request that gets an answer forgets the reason.
    if (c.address == servers_.nginxUrl || c.address == servers_.faultUrl) {
      EXPECT_EQ(GetToMemory(session, {.path = u"/hello.txt", .fresh = true}, &body, 1u << 20), 200);
      EXPECT_EQ(WideToUtf8(session.LastFailure()), "");
    }
  }
}

// The body path against both stacks (natively libcurl, under Wine WinHTTP):
// the same requests give the same results and leave the same bytes.
// The stall rule counts from the answer's status: an answer that sends its
// headers and then nothing is cut by the stall window, into a file and into
// memory (the list, the website's answers) alike, long before the receive
// limit; a server that sends no status at all waits out the receive limit.
TEST_F(HttpSessionServers, StallWindowCountsFromTheStatus) {
  const std::string quiet = FaultPath("headers-then-nothing");
  const std::string silent = FaultPath("no-status");
  ASSERT_TRUE(ProgramFaultServer(servers_, "path=" + quiet + "&body=" + std::string(5000, 'h') +
                                               "&mode=stall"));
  ASSERT_TRUE(ProgramFaultServer(servers_, "path=" + silent + "&mode=silent"));
  struct Case {
    const char* name;
    const std::string* path;
    bool toFile;
    bool stalled;
    double minSeconds, maxSeconds;
  } cases[] = {
      {"headers, then nothing, into a file", &quiet, true, true, 1.9, 10.0},
      {"headers, then nothing, into memory", &quiet, false, true, 1.9, 10.0},
      {"no status at all", &silent, false, false, 11.9, 40.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempGameFolder folder;
    HttpSession session;
    session.stall = StallRule{1024, 2000};
    session.timeoutMs = 12000;  // the receive limit, 60 s in the launcher
    ASSERT_TRUE(session.Open(servers_.faultUrl));
    const auto start = std::chrono::steady_clock::now();
    int result = 0;
    if (c.toFile) {
      result = FetchToFile(session, Utf8ToWide(*c.path), FilePath(folder, "x"), 0, 5000).result;
    } else {
      std::string body;
      result = GetToMemory(session, {.path = Utf8ToWide(*c.path), .fresh = true}, &body,
                           kManifestLimit);
      EXPECT_EQ(body, "");
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(result, 0);
    const std::string failure = WideToUtf8(session.LastFailure());
    EXPECT_EQ(failure.find("stalled: 0 bytes in 2 s") != std::string::npos, c.stalled) << failure;
    EXPECT_GE(seconds, c.minSeconds);
    EXPECT_LT(seconds, c.maxSeconds);
  }
}

TEST_F(HttpSessionServers, BodyPathGivesTheSameResultsOnEveryStack) {
  enum class Call { Get, ToFile, Range };
  const std::string shortBody(5000, 's');
  const std::string slowBody(60000, 'q');
  const std::string broken = FaultPath("body-broken");
  const std::string ignored = FaultPath("body-range-ignored");
  const std::string slow = FaultPath("body-slow");
  ASSERT_TRUE(ProgramFaultServer(servers_, "path=" + broken + "&body=" + shortBody +
                                               "&mode=break-after:1000"));
  ASSERT_TRUE(ProgramFaultServer(servers_, "path=" + ignored + "&body=" + shortBody +
                                               "&mode=ignore-range"));
  // 60000 bytes over about 3 seconds, in pieces of 2000.
  ASSERT_TRUE(
      ProgramFaultServer(servers_, "path=" + slow + "&body=" + slowBody + "&mode=slow:20000"));
  const std::string big = PatternBytes(big_->size);
  struct Case {
    const char* name;
    Call call;
    std::u16string address;
    std::string path;
    const std::string* served;  // the body the server sends
    int64_t offset;    // ToFile: the resume offset; Range: the first byte
    int64_t size;      // ToFile: the expected size; Range: the range's length; Get: the limit
    bool quitSoon;     // QuitRequested set 0.3 s into the request
    bool fullDisk;     // into a device that refuses every write
    int result;
    size_t minKept, maxKept;  // bytes of the served body kept (from offset)
    const char* failure;      // in the reason; empty: no reason; null: the stack's own reason
  } cases[] = {
      {"a body past the limit keeps its first bytes", Call::Get, servers_.nginxUrl, "/big.bin",
       &big, 0, 100000, false, false, 0, 100000, 100000, "the answer is longer than 100000 bytes"},
      {"a body longer than expected stops after the chunk past the size", Call::ToFile,
       servers_.nginxUrl, "/big.bin", &big, 0, 1000, false, false, 200, 65536, 65536, ""},
      {"a body shorter than expected is kept whole", Call::ToFile, servers_.nginxUrl, "/big.bin",
       &big, 0, big_->size + 1000, false, false, 200, big.size(), big.size(), ""},
      {"a body that breaks off keeps what came", Call::ToFile, servers_.faultUrl, broken,
       &shortBody, 0, 5000, false, false, 0, 1000, 1000, nullptr},
      {"a 200 to a range request is not read", Call::Range, servers_.faultUrl, ignored, &shortBody,
       5, 5, false, false, 200, 0, 0, ""},
      {"a 200 to a resumed request is read whole", Call::ToFile, servers_.faultUrl, ignored,
       &shortBody, 4, 5000, false, false, 200, 5000, 5000, ""},
      {"QuitRequested in the middle keeps the bytes in hand", Call::ToFile, servers_.faultUrl, slow,
       &slowBody, 0, 60000, true, false, -1, 1, 59999, ""},
      {"a write that fails", Call::ToFile, servers_.nginxUrl, "/big.bin", &big, 0, big_->size,
       false, true, -1, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempGameFolder folder;
    HttpSession session;
    ASSERT_TRUE(session.Open(c.address));
    std::string body;
    plat::File file;
    ASSERT_TRUE(file.Open(c.fullDisk ? HostPath("/dev/full") : FilePath(folder, "part"),
                          plat::OpenMode::AppendCreate));
    Sha256Hasher hasher;
    int64_t fileCount = 0;
    std::atomic<int64_t> shared{0};
    std::thread quitter;
    if (c.quitSoon) {
      quitter = std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        QuitRequested = true;
      });
    }
    int result = 0;
    switch (c.call) {
      case Call::Get:
        result = GetToMemory(session, {.path = Utf8ToWide(c.path), .fresh = true}, &body, c.size);
        break;
      case Call::ToFile: {
        HttpRequest request{.path = Utf8ToWide(c.path)};
        if (c.offset > 0) request.ranges = {{c.offset, kRangeToEnd}};
        result = GetToFile(session, request, {&file, &hasher, &fileCount, &shared}, c.size);
        break;
      }
      case Call::Range:
        result = GetRangesToFile(
            session, {.path = Utf8ToWide(c.path), .ranges = {{c.offset, c.offset + c.size - 1}}},
            {&file, &hasher, &fileCount, &shared});
        break;
    }
    if (quitter.joinable()) quitter.join();
    QuitRequested = false;  // never cleared in the launcher; tests share the process
    file.Close();
    EXPECT_EQ(result, c.result);
    const std::string failure = WideToUtf8(session.LastFailure());
    if (!c.failure) {
      EXPECT_NE(failure, "");
    } else if (c.failure[0] == '\0') {
      EXPECT_EQ(failure, "");
    } else {
      EXPECT_NE(failure.find(c.failure), std::string::npos) << failure;
    }
    const std::string kept = c.call == Call::Get ? body : c.fullDisk ? "" : folder.Read("part");
    EXPECT_GE(kept.size(), c.minKept);
    EXPECT_LE(kept.size(), c.maxKept);
    // What is kept is the served body from where the request began, in order.
    const size_t from = c.call == Call::ToFile && c.offset > 0 && result == 200 ? 0 : c.offset;
    EXPECT_TRUE(kept == c.served->substr(from, kept.size()));
    if (c.call != Call::Get) {
      EXPECT_EQ(fileCount, static_cast<int64_t>(kept.size()));
      EXPECT_EQ(shared.load(), static_cast<int64_t>(kept.size()));
      EXPECT_EQ(hasher.FinishHex(), Sha256Hex(kept));
    }
  }
}
