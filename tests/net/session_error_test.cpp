// The Error an HttpSession keeps beside each request's result, against real
// servers on 127.0.0.1: its code follows how the request ended, and its text
// is the session's LastFailure.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <random>
#include <string>

#include "base/text.h"
#include "common/temp_game_folder.h"
#include "common/test_servers.h"
#include "core/status_board.h"
#include "net/http_result.h"
#include "net/http_session.h"
#include "net/sha256.h"
#include "platform/fs.h"

namespace {

std::string FaultPath(const char* name) {
  static const std::string run = std::to_string(std::random_device()());
  return "/session-error/" + run + "/" + name;
}

// One request into memory or into a file; the file is the folder's "x"
// unless target names another.
struct Request {
  const char* name;
  std::u16string address;  // empty: the session is never opened
  HttpRequest request;
  bool intoFile = false;
  std::u16string target = {};
  bool quit = false;
};

int Send(HttpSession& session, const Request& r) {
  if (!r.address.empty()) {
    EXPECT_TRUE(session.Open(r.address));
  }
  QuitRequested = r.quit;
  int result = 0;
  if (!r.intoFile) {
    std::string body;
    result = GetToMemory(session, r.request, &body, 1000);
  } else {
    plat::File file;
    EXPECT_TRUE(file.Open(r.target.empty() ? GameFolder + u"x" : r.target,
                          plat::OpenMode::AppendCreate));
    Sha256Hasher hasher;
    std::atomic<int64_t> shared{0};
    int64_t count = 0;
    result = r.request.ranges.size() > 1
                 ? GetRangesToFile(session, r.request, {&file, &hasher, &count, &shared})
                 : GetToFile(session, r.request, {&file, &hasher, &count, &shared}, 1 << 22);
  }
  QuitRequested = false;
  return result;
}

TEST(SessionError, EachWayARequestEndsHasItsCode) {
  TestServers servers;
  if (!LoadTestServers(&servers)) GTEST_SKIP() << "no test servers (VORAND_TEST_SERVERS)";
  const std::string oneRange = FaultPath("one-range"), encoded = FaultPath("gzipped"),
                    missing = FaultPath("missing");
  ASSERT_TRUE(ProgramFaultServer(servers, "path=" + oneRange + "&body=" +
                                              std::string(30000, 'x') + "&mode=one-range"));
  ASSERT_TRUE(ProgramFaultServer(
      servers, "path=" + encoded +
                   "&body=0123456789&headers=%7B%22Content-Encoding%22%3A%22gzip%22%7D"));
  ASSERT_TRUE(ProgramFaultServer(servers, "path=" + missing + "&status=404"));
  struct Case {
    Request request;
    int result;
    ErrorCode code;
  };
  const Case cases[] = {
      {{"an unopened session", u"", {.path = u"/hello.txt"}}, 0, ErrorCode::NoSession},
      {{"an answer", servers.nginxUrl, {.path = u"/hello.txt"}}, 200, ErrorCode::None},
      {{"a status", servers.faultUrl, {.path = Utf8ToWide(missing)}}, 404, ErrorCode::None},
      {{"a closed port", u"http://127.0.0.1:1/", {.path = u"/hello.txt"}}, 0, ErrorCode::NoAnswer},
      {{"a body over its limit", servers.nginxUrl, {.path = u"/big.bin"}}, 0,
       ErrorCode::BodyTooLong},
      {{"an encoded body", servers.faultUrl, {.path = Utf8ToWide(encoded)}}, 0,
       ErrorCode::BodyEncoded},
      {{"one range for several", servers.faultUrl,
        {.path = Utf8ToWide(oneRange), .ranges = {{10, 99}, {200, 209}}}, true},
       kHttpOneRange, ErrorCode::OneRange},
      {{"quitting", servers.nginxUrl, {.path = u"/big.bin"}, true, u"", true}, kHttpStopped,
       ErrorCode::Stopped},
      {{"a full disk", servers.nginxUrl, {.path = u"/big.bin"}, true, HostPath("/dev/full")},
       kHttpStopped, ErrorCode::DiskFull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.name);
    TempGameFolder folder;
    HttpSession session;
    EXPECT_EQ(Send(session, c.request), c.result);
    const Error& error = session.LastError();
    EXPECT_EQ(error.code, c.code) << ErrorName(error.code);
    EXPECT_EQ(session.LastFailure(), ErrorText(error));
    EXPECT_EQ(session.LastDiskFull(), c.code == ErrorCode::DiskFull);
    if (c.code == ErrorCode::None) continue;
    EXPECT_STREQ(error.call, "GET");
    EXPECT_EQ(error.subject, session.LastAddress());
  }
}

}  // namespace
