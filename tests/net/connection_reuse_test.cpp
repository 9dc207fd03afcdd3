// The sessions of a process share their kept-alive connections: a request of
// one session goes over an idle connection another one opened, and the round
// trips of a run count the requests and the connections they opened. Seen at
// the fault server, which records the client's end of each request's
// connection (natively libcurl, under Wine the real WinHTTP).
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "common/test_servers.h"
#include "common/under_wine.h"
#include "net/http_session.h"
#include "net/round_trips.h"

namespace {

class ConnectionReuse : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!LoadTestServers(&servers_)) GTEST_SKIP() << "no test servers (VORAND_TEST_SERVERS)";
    static const std::string run = std::to_string(std::random_device()());
    prefix_ = "/reuse-test/" + run + "/" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
  }

  // A path below this test's prefix that answers "ok", after delaySeconds.
  std::string Route(const std::string& name, double delaySeconds = 0) {
    const std::string path = prefix_ + name;
    EXPECT_TRUE(ProgramFaultServer(servers_, "path=" + path + "&body=ok&delay=" +
                                                 std::to_string(delaySeconds)));
    return path;
  }

  static int Get(HttpSession& session, const std::string& path) {
    std::string body;
    return GetToMemory(session, {.path = Utf8ToWide(path)}, &body, 100);
  }

  // The connection each request below the prefix came over, in order.
  std::vector<std::string> Connections() {
    JsonValue requests;
    EXPECT_TRUE(JsonParse(FaultServerRequests(servers_, prefix_), requests));
    std::vector<std::string> ends;
    for (const JsonValue& request : requests.items)
      ends.push_back(request.Member("connection").AsString());
    return ends;
  }

  TestServers servers_;
  std::string prefix_;
};

size_t Distinct(const std::vector<std::string>& ends) {
  return std::set<std::string>(ends.begin(), ends.end()).size();
}

}  // namespace

TEST_F(ConnectionReuse, ASessionTakesTheIdleConnectionAnotherOpened) {
  const std::string first = Route("first");
  const std::string second = Route("second");
  ResetRoundTrips();  // the fault server is programmed over sessions too
  HttpSession website;
  HttpSession fileServer;
  ASSERT_TRUE(website.Open(servers_.faultUrl));
  ASSERT_TRUE(fileServer.Open(servers_.faultUrl));
  EXPECT_EQ(Get(website, first), 200);
  EXPECT_EQ(Get(fileServer, second), 200);
  // A session opened later, while the others hold the connection open.
  HttpSession extra;
  ASSERT_TRUE(extra.Open(servers_.faultUrl));
  EXPECT_EQ(Get(extra, first), 200);

  const RoundTrips trips = RoundTripsSoFar();  // before asking the fault server
  const std::vector<std::string> ends = Connections();
  ASSERT_EQ(ends.size(), 3u);
  EXPECT_EQ(Distinct(ends), 1u);
  EXPECT_EQ(trips.requests, 3);
  ASSERT_TRUE(trips.connectionsKnown);
  EXPECT_EQ(trips.connections, 1);
  EXPECT_EQ(RoundTripsText(trips), u"round trips: 3 requests, 1 new connection");
}

TEST_F(ConnectionReuse, RequestsAtOnceGoOverConnectionsOfTheirOwnThenReuseThem) {
  const std::string slow = Route("slow", 0.5);
  const std::string quick = Route("quick");
  ResetRoundTrips();
  HttpSession a;
  HttpSession b;
  ASSERT_TRUE(a.Open(servers_.faultUrl));
  ASSERT_TRUE(b.Open(servers_.faultUrl));
  int slowResult = 0;
  std::thread beside([&] { slowResult = Get(a, slow); });
  EXPECT_EQ(Get(b, slow), 200);
  beside.join();
  EXPECT_EQ(slowResult, 200);
  // Both are idle now: the next requests of either session take one of them.
  EXPECT_EQ(Get(a, quick), 200);
  EXPECT_EQ(Get(b, quick), 200);

  const RoundTrips trips = RoundTripsSoFar();
  const std::vector<std::string> ends = Connections();
  ASSERT_EQ(ends.size(), 4u);
  EXPECT_EQ(Distinct(ends), 2u);
  EXPECT_EQ(trips.requests, 4);
  EXPECT_EQ(trips.connections, 2);
}

TEST_F(ConnectionReuse, TheLastSessionClosedTakesTheConnectionsWithIt) {
  // Windows keeps idle connections in their session handle; Wine keeps those
  // of every handle in one pool of the process, open past the handle's close.
  if (UnderWine()) GTEST_SKIP() << "Wine's idle connections outlive their session handle";
  const std::string path = Route("again");
  ResetRoundTrips();
  for (int run = 0; run < 2; ++run) {
    HttpSession session;
    ASSERT_TRUE(session.Open(servers_.faultUrl));
    EXPECT_EQ(Get(session, path), 200);
    EXPECT_EQ(Get(session, path), 200);
  }
  EXPECT_EQ(RoundTripsSoFar().connections, 2);
  const std::vector<std::string> ends = Connections();
  ASSERT_EQ(ends.size(), 4u);
  EXPECT_EQ(ends[0], ends[1]);
  EXPECT_EQ(ends[2], ends[3]);
  EXPECT_NE(ends[1], ends[2]);
}
