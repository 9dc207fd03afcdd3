#include "base/held_file_retry.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "common/temp_game_folder.h"
#include "core/status_board.h"
#include "platform/clock.h"
#include "platform/fs.h"

namespace {

TEST(HeldFileRetry, PausesDoubleToOneSecondAndStopAtTheBudget) {
  // The pause is 25 ms doubled once per retry, capped at 1000 and at what is left of 10000: retry
  // 3 gives 200. Retry 30 shows that the cap holds where plain 32-bit doubling would have
  // overflowed.
  struct Case {
    int retry;
    uint64_t elapsedMs;
    uint32_t pauseMs;
  } cases[] = {
      {0, 0, 25},     {1, 25, 50},      {2, 75, 100},    {3, 175, 200},  {4, 375, 400},
      {5, 775, 800},  {6, 1575, 1000},  {7, 2575, 1000}, {30, 5000, 1000},
      {12, 9500, 500},                   // cut to what is left of the budget
      {12, 9999, 1},  {12, 10000, 0},    // spent: give up
      {12, 20000, 0}, {-1, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HeldRetryPauseMs(c.retry, c.elapsedMs), c.pauseMs)
        << "retry " << c.retry << " after " << c.elapsedMs << " ms";
  }
}

TEST(HeldFileRetry, PausesAddUpToTheBudgetInAFewRetries) {
  uint64_t elapsed = 0;
  int retries = 0;
  // A pause of 0 means give up, which ends the loop.
  while (uint32_t pause = HeldRetryPauseMs(retries, elapsed)) {
    elapsed += pause;
    ++retries;
  }
  EXPECT_EQ(elapsed, kHeldRetryBudgetMs);
  EXPECT_EQ(retries, 15);  // 25 .. 800 ms, eight of 1 s and the 425 ms left
}

// Which errors are waited for, and for how long, under each caller's limits:
// a sharing or lock violation for the whole budget, access denied (mostly
// lasting on Windows) for a second and a half at most.
TEST(HeldFileRetry, EachErrorGetsTheBudgetOfItsKind) {
  struct Case {
    const char* name;
    uint32_t code;
    uint32_t usual, swap, shortBudget;
  } cases[] = {
#ifdef _WIN32
      {"sharing violation", 32, 10000, 5000, 1000},
      {"lock violation", 33, 10000, 5000, 1000},
      {"mapped file", 1224, 10000, 5000, 1000},
      {"access denied", 5, 1500, 1500, 1000},
      {"file not found", 2, 0, 0, 0},
      {"disk full", 112, 0, 0, 0},
#else
      {"EBUSY", EBUSY, 10000, 5000, 1000},
      {"ETXTBSY", ETXTBSY, 10000, 5000, 1000},
      {"EACCES: no holder on POSIX", EACCES, 0, 0, 0},
      {"ENOENT", ENOENT, 0, 0, 0},
#endif
  };
  HeldRetryLimits swap;
  swap.budgetMs = 5000;
  swap.endsOnQuit = false;
  HeldRetryLimits shortBudget;
  shortBudget.budgetMs = 1000;  // shorter than the denied budget: it bounds that too
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HeldRetryBudgetMs(c.code, {}), c.usual);
    EXPECT_EQ(HeldRetryBudgetMs(c.code, swap), c.swap);
    EXPECT_EQ(HeldRetryBudgetMs(c.code, shortBudget), c.shortBudget);
  }
}

// The first code the platform counts as "held" (a sharing violation on
// Windows, EBUSY on POSIX); code 2 (file not found on both) is not one.
uint32_t SomeHeldCode() {
  for (uint32_t code = 1; code < 100000; ++code) {
    if (plat::IsHeldError(code)) return code;
  }
  return 0;
}
constexpr uint32_t kNotFound = 2;

class HeldFileRetryRun : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order, so the folder outlasts the log capture.
  TempGameFolder folder_;
  LogCapture log_;
};

TEST_F(HeldFileRetryRun, AHeldFileIsTriedAgainUntilItIsFreeAndOneLineSaysSo) {
  const uint32_t held = SomeHeldCode();
  ASSERT_NE(held, 0u);
  ASSERT_FALSE(plat::IsHeldError(kNotFound));
  int calls = 0;
  EXPECT_TRUE(RetryWhileHeld(GameFolder + u"data\\a.bin", [&] {
    if (++calls == 3) return true;
    plat::RestoreLastError(held);
    return false;
  }));
  EXPECT_EQ(calls, 3);
  const std::vector<std::string> lines = log_.Lines();
  ASSERT_EQ(lines.size(), 1u);
  // Searching backwards from position 0 can match only at the start of the line. Three calls make
  // two retries.
  EXPECT_EQ(lines[0].rfind("data\\a.bin was in use by another program: done after 2 retries (", 0),
            0u)
      << lines[0];
}

TEST_F(HeldFileRetryRun, OtherErrorsAndSuccessAreNotRetriedNorLogged) {
  int calls = 0;
  EXPECT_FALSE(RetryWhileHeld(GameFolder + u"a", [&] {
    ++calls;
    plat::RestoreLastError(kNotFound);
    return false;
  }));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(plat::LastError(), kNotFound);

  // A held error that turns into another one ends there, and says so.
  calls = 0;
  const uint32_t held = SomeHeldCode();
  EXPECT_FALSE(RetryWhileHeld(GameFolder + u"b", [&] {
    plat::RestoreLastError(++calls == 1 ? held : kNotFound);
    return false;
  }));
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(plat::LastError(), kNotFound);

  calls = 0;
  EXPECT_TRUE(RetryWhileHeld(GameFolder + u"c", [&] { return ++calls == 1; }));
  EXPECT_EQ(calls, 1);
  const std::vector<std::string> lines = log_.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("b was in use by another program: gave up after 1 retry (", 0), 0u)
      << lines[0];
  EXPECT_NE(lines[0].find(", error 2)"), std::string::npos) << lines[0];
}

TEST_F(HeldFileRetryRun, ALauncherAskedToCloseDoesNotWait) {
  const uint32_t held = SomeHeldCode();
  QuitRequested = true;
  int calls = 0;
  const bool done = RetryWhileHeld(GameFolder + u"a", [&] {
    ++calls;
    plat::RestoreLastError(held);
    return false;
  });
  // Cleared because the flag is shared, and a later test would otherwise stop after its first try.
  QuitRequested = false;
  EXPECT_FALSE(done);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(plat::LastError(), held);
}

TEST_F(HeldFileRetryRun, AccessDeniedIsGivenUpAfterItsShortBudget) {
  uint32_t denied = 0;
  for (uint32_t code = 1; code < 100000 && denied == 0; ++code) {
    if (plat::IsAccessDeniedError(code)) denied = code;
  }
  if (denied == 0) GTEST_SKIP() << "access denied is no held error here";
  int calls = 0;
  const uint64_t began = plat::TickCount64();
  EXPECT_FALSE(RetryWhileHeld(GameFolder + u"a", [&] {
    ++calls;
    plat::RestoreLastError(denied);
    return false;
  }));
  const uint64_t took = plat::TickCount64() - began;
  const uint32_t lastError = plat::LastError();  // before a failed check's output
  // Given up once the short budget is spent, long before a held file's 10 s.
  // How many tries fit depends on the clock: a busy machine oversleeps a
  // pause, and a coarse tick count (Wine's) ends the budget in small steps.
  EXPECT_GE(took, kDeniedRetryBudgetMs - 50);
  EXPECT_LT(took, kDeniedRetryBudgetMs + 3000);
  EXPECT_GE(calls, 2);
  EXPECT_EQ(lastError, denied);
}

}  // namespace
