/*
 * Checks the status texts, then the two loops that put them on the board while other threads move
 * the counters. A test starts a reporter in a thread, gives it time to show something, copies the
 * board and then ends the reporter. The check reporter ends when its byte counter reaches the
 * total, the download reporter when its flag is set, and both when QuitRequested is. One of these
 * must happen before the join, or the test hangs.
 */
#include "update/run/progress_reporters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/messages.h"
#include "base/text.h"
#include "core/status_board.h"

namespace {

struct BoardCopy {
  std::u16string text;
  int32_t progress;
};

// Text and number are copied under the board's lock, since a reporter may be writing them from its
// own thread.
BoardCopy ReadBoard() {
  std::lock_guard<std::mutex> hold(Board.lock);
  return {Board.StatusText, Board.Progress};
}

class ReporterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UiLanguage = 0;
    // A text and a number no reporter would show, so a test can tell that the board was left
    // untouched.
    SetStatus(u"before", 7);
  }
  // The flag outlives the test that sets it; left on, it would stop the reporters of the next one.
  void TearDown() override { QuitRequested = false; }
};

TEST(ProgressTextTest, SizesPerMilleAndSpeedSuffix) {
  UiLanguage = 0;
  const int64_t gib = int64_t(1) << 30;
  EXPECT_EQ(CheckStatusText(gib * 3 / 2, gib * 3), u"Checking files... 1.50 GB of 3.00 GB");
  EXPECT_EQ(DownloadStatusText(0, 2048, 0), u"Downloading... 0 KB of 2 KB");
  EXPECT_EQ(DownloadStatusText(1 << 20, 3 << 20, 2.4 * (1 << 20)),
            u"Downloading... 1.0 MB of 3.0 MB  (2.4 MB/s)");
  // With a time left, here 720 seconds, the leading word is dropped and speed and time share the
  // brackets.
  EXPECT_EQ(DownloadStatusText(1 << 20, 3 << 20, 804 * 1024, 720),
            u"1.0 MB of 3.0 MB (804 KB/s, 12 min left)");
  EXPECT_EQ(DownloadStatusText(0, 2048, 0, 0, gib * 120),
            u"Downloading... 0 KB of 2 KB (120.00 GB free)");
  // The drive's room is given here too, but a known speed takes its place.
  EXPECT_EQ(DownloadStatusText(1 << 20, 3 << 20, 2.4 * (1 << 20), 0, gib),
            u"Downloading... 1.0 MB of 3.0 MB  (2.4 MB/s)");
  EXPECT_EQ(CheckStatusText(120, 4300, gib * 3 / 2, gib * 3),
            u"Checking files... 120 of 4300, 1.50 GB of 3.00 GB");
  // The result is rounded down, 1 of 3 being 333. A total of 0 divides as if it were 1: 0 of 0
  // gives 0, and 5 of 0 gives 5000, which is not cut to 1000.
  struct Case {
    int64_t done, total;
    int32_t perMille;
  } cases[] = {{gib * 3 / 2, gib * 3, 500}, {0, 0, 0}, {5, 0, 5000}, {999, 1000, 999},
               {1, 3, 333}, {gib * 4, gib * 4, 1000}};
  for (const Case& c : cases) EXPECT_EQ(PerMille(c.done, c.total), c.perMille) << c.done;
}

TEST_F(ReporterTest, CheckReporterThatIsAlreadyDoneShowsNothing) {
  std::atomic<int64_t> checked{100};
  // Called without a thread: it has to return by itself, as the counter is already at the total.
  RunCheckReporter(checked, 100);
  std::atomic<int64_t> none{0};
  RunCheckReporter(none, 0);  // an empty list
  EXPECT_EQ(ReadBoard().text, u"before");
  EXPECT_EQ(ReadBoard().progress, 7);
}

TEST_F(ReporterTest, CheckReporterShowsProgressUntilTheCounterReachesTotal) {
  std::atomic<int64_t> checked{250};
  std::thread reporter([&] { RunCheckReporter(checked, 1000); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Copied before the counter moves on, so what is compared is the text for 250 bytes.
  BoardCopy shown = ReadBoard();
  checked.store(1000);
  reporter.join();
  EXPECT_EQ(shown.text, u"Checking files... 250 B of 1000 B");
  EXPECT_EQ(shown.progress, 250);
}

TEST_F(ReporterTest, CheckReporterTellsTheFilesWhenGiven) {
  std::atomic<int64_t> checked{250};
  std::atomic<int64_t> files{3};
  std::thread reporter([&] { RunCheckReporter(checked, 1000, &files, 8); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  BoardCopy shown = ReadBoard();
  // The bytes alone end the reporter; the file counter still stands at 3 of 8.
  checked.store(1000);
  reporter.join();
  EXPECT_EQ(shown.text, u"Checking files... 3 of 8, 250 B of 1000 B");
}

// The bytes and the drive's room show at once, the speed and the time left
// (instead of the room) once the download has run a second, from the bytes of
// the last seconds only: what a resumed part held before is no speed.
TEST_F(ReporterTest, DownloadReporterShowsSpeedAndTimeLeftAfterASecond) {
  std::atomic<bool> finished{false};
  // The first megabyte stands for a resumed part. It counts in the bar at once, 1 of 16 being 62.5
  // and shown as 62.
  std::atomic<int64_t> downloaded{1 << 20};
  std::atomic<int64_t> reused{0};
  std::thread reporter(
      [&] { RunDownloadReporter(finished, downloaded, reused, 16 << 20, int64_t{5} << 30); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  BoardCopy first = ReadBoard();
  std::vector<std::u16string> texts;
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(2500)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // A sleep lasts at least 20 ms, so the speed stays at or below 1000 KB/s and is shown in KB.
    // In 2.5 seconds at most about 2.5 MB are added, far from the 16, so there is still time left
    // to show.
    downloaded.fetch_add(20 * 1024);  // about 1 MB/s
    const std::u16string text = ReadBoard().text;
    // The board is read far more often than its text changes; only changes are kept, and the last
    // one is the text judged below.
    if (texts.empty() || texts.back() != text) texts.push_back(text);
  }
  finished.store(true);
  reporter.join();
  EXPECT_EQ(first.text, u"Downloading... 1.0 MB of 16.0 MB (5.00 GB free)");
  EXPECT_EQ(first.progress, 62);
  const std::u16string last = texts.back();
  EXPECT_NE(last.find(u" MB of 16.0 MB ("), std::u16string::npos) << WideToUtf8(last);
  EXPECT_NE(last.find(u" KB/s, "), std::u16string::npos) << WideToUtf8(last);
  EXPECT_NE(last.find(u" s left)"), std::u16string::npos) << WideToUtf8(last);
}

// Bytes taken from old copies fill the bar but are no network speed.
TEST_F(ReporterTest, ReusedBytesCountInTheBarButNotInTheSpeed) {
  std::atomic<bool> finished{false};
  // The counter includes the reused bytes, so the bar stands at 2 of 4 MB, or 500. No room is
  // passed to this reporter, so none is shown.
  std::atomic<int64_t> downloaded{2 << 20};
  std::atomic<int64_t> reused{2 << 20};
  std::thread reporter([&] { RunDownloadReporter(finished, downloaded, reused, 4 << 20); });
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  BoardCopy later = ReadBoard();
  finished.store(true);
  reporter.join();
  EXPECT_EQ(later.text, u"Downloading... 2.0 MB of 4.0 MB");
  EXPECT_EQ(later.progress, 500);
}

TEST_F(ReporterTest, FinishedDownloadReporterShowsNothing) {
  std::atomic<bool> finished{true};
  std::atomic<int64_t> downloaded{0};
  std::atomic<int64_t> reused{0};
  RunDownloadReporter(finished, downloaded, reused, 10);
  EXPECT_EQ(ReadBoard().text, u"before");
}

TEST_F(ReporterTest, QuitStopsBothReporters) {
  // Both reporters read this counter and it stays at 0, while finished stays false, so only the
  // quit flag can end them.
  std::atomic<int64_t> counter{0};
  std::atomic<bool> finished{false};
  std::thread check([&] { RunCheckReporter(counter, 1000); });
  std::atomic<int64_t> reused{0};
  std::thread download([&] { RunDownloadReporter(finished, counter, reused, 1000); });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // Taken before the flag is set, so the limit covers the whole wait, including a pause a reporter
  // is in when asked.
  const auto asked = std::chrono::steady_clock::now();
  QuitRequested = true;
  check.join();
  download.join();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(1000));
}

}  // namespace
