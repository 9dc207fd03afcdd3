// The settings panel's speed limit on a running update: the plan's limit
// follows ChosenMaxRateKiB, so a limit saved while the files come holds for
// every connection within a second or two, and lifting it lets them run free.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/text.h"
#include "common/temp_game_folder.h"
#include "core/status_board.h"
#include "net/http_session.h"
#include "net/rate_limit.h"
#include "update/check/hash_cache.h"
#include "update/download_support.h"
#include "update/fetch/download_plan.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
  double seconds;
  int64_t bytes;
};

// Bytes a second between two moments of the samples (seconds after the start).
double RateBetween(const std::vector<Sample>& samples, double from, double to) {
  const Sample* first = nullptr;
  const Sample* last = nullptr;
  for (const Sample& s : samples) {
    if (!first && s.seconds >= from) first = &s;
    if (s.seconds <= to) last = &s;
  }
  if (!first || !last || last->seconds <= first->seconds) return -1;
  return static_cast<double>(last->bytes - first->bytes) / (last->seconds - first->seconds);
}

TEST(LiveRateLimit, AChangedLimitHoldsForEveryConnectionOfTheRunningPlanWithinSeconds) {
  VORAND_REQUIRE_TEST_SERVERS(servers);
  const TestServerFile* big = servers.Find("big.bin");
  ASSERT_NE(big, nullptr);
  TempGameFolder folder;
  LogCapture log;
  HashCache.clear();
  HttpSession session;
  ASSERT_TRUE(session.Open(servers.nginxUrl));

  // Two copies of 3 MiB on two connections, from a server that is far faster
  // than any of the limits.
  std::vector<ManifestEntry> entries;
  for (const char* name : {"a.bin", "b.bin"})
    entries.push_back({name, big->size, DigestFromHex(big->sha256), false});
  std::vector<const ManifestEntry*> plan = {&entries[0], &entries[1]};
  ChosenMaxRateKiB = 256;
  RateLimit limit(0, &ChosenMaxRateKiB);
  PlanDownloadOptions options;
  options.address = servers.nginxUrl;
  options.connections = 2;
  options.rateLimit = &limit;
  std::atomic<int64_t> downloaded{0};
  std::atomic<bool> finished{false};
  std::u16string error;
  bool done = false;
  const Clock::time_point start = Clock::now();
  std::thread run([&] {
    done = DownloadPlanFiles(session, plan, options, downloaded, &error);
    finished = true;
  });

  // 256 KiB/s for 3 s, 1 MiB/s for 3 s, then no limit.
  std::vector<Sample> samples;
  bool raised = false, lifted = false;
  double finishedAt = 0;
  while (!finished.load()) {
    const double now = std::chrono::duration<double>(Clock::now() - start).count();
    samples.push_back({now, downloaded.load()});
    if (!raised && now >= 3.0) ChosenMaxRateKiB = 1024, raised = true;
    if (!lifted && now >= 6.0) ChosenMaxRateKiB = 0, lifted = true;
    if (now > 60) QuitRequested = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    finishedAt = now;
  }
  run.join();
  QuitRequested = false;
  ChosenMaxRateKiB = -1;
  HashCache.clear();

  ASSERT_TRUE(done) << WideToUtf8(error);
  EXPECT_EQ(Sha256Of(folder.Read("a.bin")), big->sha256);
  EXPECT_EQ(Sha256Of(folder.Read("b.bin")), big->sha256);
  // Each rate is measured from a second after its change (the first from
  // the first pieces) to the next change. The bytes are counted a piece at a
  // time, an eighth of a second of the limit each, so a window of two seconds
  // on two connections may count one piece each more or less.
  const double slow = RateBetween(samples, 0.75, 3.0);
  const double fast = RateBetween(samples, 4.0, 6.0);
  EXPECT_GT(slow, 256 * 1024 * 0.75);
  EXPECT_LT(slow, 256 * 1024 * 1.2);
  EXPECT_GT(fast, 1024 * 1024 * 0.75);
  EXPECT_LT(fast, 1024 * 1024 * 1.2);
  // What is left (about 2.3 MiB of 6) comes at the server's pace once lifted.
  EXPECT_GE(finishedAt, 6.0);
  EXPECT_LT(finishedAt, 8.0);
}

}  // namespace
