/*
 * Checks how an update waits while publishing.lock stands in the game folder: when the file
 * counts, which text it yields and what ends the wait. The tests of a real wait run it on a second
 * thread, poll the status board until the waiting text appears, then change the file or request a
 * quit and compare the captured log. Both threads use the board, so the tests touch it only under
 * Board.lock.
 */
#include "update/guard/publishing_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "common/temp_game_folder.h"
#include "core/status_board.h"

namespace {

using namespace std::chrono_literals;

std::u16string BoardText() {
  std::lock_guard<std::mutex> hold(Board.lock);
  return Board.StatusText;
}

void SetBoardText(const std::u16string& text, int32_t progress) {
  std::lock_guard<std::mutex> hold(Board.lock);
  Board.StatusText = text;
  Board.Progress = progress;
}

// QuitRequested and the board belong to the whole process. The flag is cleared before and after
// every test, or the quit test would end the waits of later ones at once. The text and the 500 are
// start values: a wait has to replace them, and a call without a lock has to leave the text.
class PublishingLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QuitRequested = false;
    SetBoardText(u"before", 500);
  }
  void TearDown() override { QuitRequested = false; }

  // Waits up to the limit for the board to show the text.
  bool BoardShows(const std::u16string& text, std::chrono::milliseconds limit = 5s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (BoardText() == text) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  TempGameFolder folder;
  LogCapture log;
};

std::u16string WaitingText(const std::u16string& lock) {
  return u"The game files are being repacked or published on this PC (" + lock + u"). Waiting...";
}

TEST_F(PublishingLockTest, FreshnessDecidesPresence) {
  struct Case {
    const char* name;
    std::chrono::seconds age;
    bool present;
  } cases[] = {
      {"59 minutes old", 59min, true},
      {"61 minutes old", 61min, false},
      {"written in the future", -2h, true},
      {"just written", 0s, true},
  };
  // The limit lies between 59 and 61 minutes, and a time in the future counts as fresh. A stale
  // lock must leave the caller's text alone, which the "untouched" start value shows. The text
  // pointer may be left out.
  for (const Case& c : cases) {
    folder.Write("publishing.lock", "repacking\n");
    folder.SetAge("publishing.lock", c.age);
    std::u16string text = u"untouched";
    EXPECT_EQ(PublishingLockPresent(&text), c.present) << c.name;
    EXPECT_EQ(text, c.present ? u"repacking" : u"untouched") << c.name;
    EXPECT_EQ(PublishingLockPresent(), c.present) << c.name;
  }
  std::filesystem::remove(folder.Path("publishing.lock"));
  EXPECT_FALSE(PublishingLockPresent());
}

TEST_F(PublishingLockTest, TextIsTheFirst255BytesWithoutTrailingLineEnds) {
  struct Case {
    const char* name;
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {"one line", "publishing build 42\n", u"publishing build 42"},
      {"CRLF and blank lines", "repack\r\n\r\n", u"repack"},
      {"inner line end stays", "a\nb\n", u"a\nb"},
      {"empty file", "", u""},
      {"1000 bytes", std::string(1000, 'x'), std::u16string(255, u'x')},
      {"line end after byte 255 is not seen", std::string(255, 'y') + "\n", std::u16string(255, u'y')},
      {"UTF-8", "J\xC3\xA1nos\n", u"J\u00e1nos"},
  };
  for (const Case& c : cases) {
    folder.Write("publishing.lock", c.bytes);
    std::u16string text;
    ASSERT_TRUE(PublishingLockPresent(&text)) << c.name;
    EXPECT_EQ(text, c.text) << c.name;
  }
}

TEST_F(PublishingLockTest, NoLockReturnsAtOnceWithoutLogOrStatus) {
  WaitForPublishingLock();
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(BoardText(), u"before");
}

TEST_F(PublishingLockTest, WaitsUntilTheLockGoesAndShowsItsNewestText) {
  folder.Write("publishing.lock", "first step\n");
  folder.SetAge("publishing.lock", 59min);
  auto wait = std::async(std::launch::async, [] { WaitForPublishingLock(); });

  ASSERT_TRUE(BoardShows(WaitingText(u"first step")));
  {
    std::lock_guard<std::mutex> hold(Board.lock);
    EXPECT_EQ(Board.Progress, 0);
  }
  folder.Write("publishing.lock", "second step\n");
  EXPECT_TRUE(BoardShows(WaitingText(u"second step")));
  // A zero timeout only asks whether the call has returned: the new text must not have ended the
  // wait.
  EXPECT_EQ(wait.wait_for(0s), std::future_status::timeout);

  std::filesystem::remove(folder.Path("publishing.lock"));
  ASSERT_EQ(wait.wait_for(5s), std::future_status::ready);
  // The log names only the first text; the change to the second step reaches the board but adds no
  // line.
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"waiting: publishing.lock is there (first step)",
                                                   "publishing.lock gone: updating"}));
}

TEST_F(PublishingLockTest, ALockThatGoesStaleEndsTheWait) {
  folder.Write("publishing.lock", "tool crashed");
  auto wait = std::async(std::launch::async, [] { WaitForPublishingLock(); });
  ASSERT_TRUE(BoardShows(WaitingText(u"tool crashed")));
  // The file stays, but two hours is past the age limit, so it counts as gone and gives the same
  // log line as a removal.
  folder.SetAge("publishing.lock", 2h);
  ASSERT_EQ(wait.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(log.Lines().back(), "publishing.lock gone: updating");
}

TEST_F(PublishingLockTest, QuitEndsTheWaitWithoutTheGoneLine) {
  folder.Write("publishing.lock", "busy\n");
  auto wait = std::async(std::launch::async, [] { WaitForPublishingLock(); });
  ASSERT_TRUE(BoardShows(WaitingText(u"busy")));
  std::this_thread::sleep_for(300ms);  // into the pause
  const auto quitAt = std::chrono::steady_clock::now();
  QuitRequested = true;
  // The quit has to cut the pause short: the wait returns in under a second and logs nothing after
  // its first line.
  ASSERT_EQ(wait.wait_for(5s), std::future_status::ready);
  EXPECT_LT(std::chrono::steady_clock::now() - quitAt, 1s);
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"waiting: publishing.lock is there (busy)"});
}

}  // namespace
