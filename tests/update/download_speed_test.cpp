// The speed and the time left that the status line shows while a whole update
// run downloads from a file server sending at a known rate.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "base/messages.h"
#include "base/text.h"
#include "common/temp_game_folder.h"
#include "core/process_values.h"
#include "core/status_board.h"
#include "net/manifest_signature.h"
#include "platform/fs.h"
#include "update/check/hash_cache.h"
#include "update/download_support.h"
#include "update/run/update_run.h"

namespace {

using Clock = std::chrono::steady_clock;

// What one status line "<a> of <b> (<speed>/s, <time> left)" says, in bytes
// per second and seconds; false for any other line.
bool ReadFigures(const std::u16string& line, double* speed, double* seconds) {
  // For "1.1 MB of 2.3 MB (58.6 KB/s, 20 s left)" the marks cut out "58.6 KB" and "20 s". The
  // offsets 2 and 4 skip the marks " (" and "/s, " themselves.
  const size_t open = line.find(u" (");
  const size_t perSecond = line.find(u"/s, ");
  const size_t left = line.find(u" left)");
  if (open == std::u16string::npos || perSecond == std::u16string::npos ||
      left == std::u16string::npos) {
    return false;
  }
  const std::string rate = WideToUtf8(line.substr(open + 2, perSecond - open - 2));
  const std::string time = WideToUtf8(line.substr(perSecond + 4, left - perSecond - 4));
  double value = 0;
  // Room for the three characters that %3s may store and the ending zero.
  char unit[4] = {};
  if (std::sscanf(rate.c_str(), "%lf %3s", &value, unit) != 2) return false;
  // Units count in steps of 1024, so "58.6 KB" becomes 60,006.4 bytes; a unit other than KB or MB
  // is taken as plain bytes.
  const std::string u(unit);
  *speed = value * (u == "KB" ? 1024.0 : u == "MB" ? 1024.0 * 1024 : 1.0);
  // The order of these attempts matters. "1 h 5 min" fills both numbers and gives 3,900 s, while
  // "2 h" fills only one and falls to the next branch. Seconds come last because sscanf counts the
  // number even when the text after it does not match, so "5 min" would pass there as 5 s.
  int a = 0, b = 0;
  if (std::sscanf(time.c_str(), "%d h %d min", &a, &b) == 2) {
    *seconds = a * 3600.0 + b * 60.0;
  } else if (time.find(" h") != std::string::npos && std::sscanf(time.c_str(), "%d", &a) == 1) {
    *seconds = a * 3600.0;
  } else if (time.find(" min") != std::string::npos && std::sscanf(time.c_str(), "%d", &a) == 1) {
    *seconds = a * 60.0;
  } else if (std::sscanf(time.c_str(), "%d s", &a) == 1) {
    *seconds = a;
  } else {
    return false;
  }
  return true;
}

// The figures of one status line and the moment it was read. How long the run really still took is
// known only at the end, so the lines are kept and judged then.
struct Shown {
  Clock::time_point at;
  double speed = 0;
  double seconds = 0;
};

TEST(DownloadSpeedTest, SpeedAndTimeLeftStayNearTheTruthAtAKnownRate) {
  TestServers servers;
  if (!LoadTestServers(&servers)) GTEST_SKIP() << "no test servers; run through ctest";
  ASSERT_FALSE(SignedEnvelope("{}").empty()) << "no development key";
  TempGameFolder folder;
  LogCapture log;
  const std::u16string savedLauncher = LauncherPath;
  LauncherPath = GameFolder + u"VorandLauncher.exe";
  folder.Write("VorandLauncher.exe", "the running launcher");
  folder.Write("vorand-rights.ok", "");
  const std::string prefix = UniquePrefix("speed");
  const std::string store = WideToUtf8(servers.faultUrl) + prefix + "/store";
  // With a single connection, the rate of the one slow answer is the speed of the whole download.
  folder.Write("launcher.cfg", "url=" + WideToUtf8(servers.faultUrl) + prefix + "/site\npatch=" +
                                   store + "\nconnections=1\n");
  HashCache.clear();
  // ReadFigures and the loop below search for English words, so the language of the status line
  // has to be fixed.
  UiLanguage = 0;

  constexpr double kRate = 60000;  // bytes per second, as the server sends them
  // At 60,000 bytes a second these 1,200,000 bytes take 20 s.
  const std::string content = TextContent(1200000, 3);
  // Too large for the fault server's query: a file of its served folder.
  const std::string served = prefix + "/store/files/" + Sha256Of(content);
  // Turns a path as the server is asked for it into the Windows path of the file below the served
  // root.
  const auto below = [&](const std::string& path) {
    std::u16string wide = servers.root + Utf8ToWide(path);
    for (char16_t& unit : wide) unit = unit == u'/' ? u'\\' : unit;
    return wide;
  };
  // The folders are made from the outermost inwards, so that each one's parent exists.
  ASSERT_TRUE(plat::CreateFolder(below(prefix)));
  ASSERT_TRUE(plat::CreateFolder(below(prefix + "/store")));
  ASSERT_TRUE(plat::CreateFolder(below(prefix + "/store/files")));
  const std::u16string file = below(served);
  std::FILE* out = plat::OpenStream(file, "wb");
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(std::fwrite(content.data(), 1, content.size(), out), content.size());
  std::fclose(out);
  // The rate given here must stay equal to kRate, which the speeds are compared with.
  ASSERT_TRUE(ProgramFaultServer(servers, "path=" + served + "&mode=slow:60000"));
  ASSERT_TRUE(ServeBody(servers, prefix + "/store/manifest.signed",
                        SignedEnvelope(R"({"format":1,"build":"S1","note":"","created":1,)"
                                       R"("clean":{},"files":[{"path":"big.bin","size":)" +
                                       std::to_string(content.size()) + R"(,"sha256":")" +
                                       Sha256Of(content) + "\"}]}")));

  bool ok = false;
  // UpdateRun returns only when the update has ended, so it gets its own thread while this one
  // watches the status line. ok is read only after the join.
  std::thread run([&] { ok = UpdateRun(false); });
  std::vector<Shown> shown;
  std::u16string lastLine;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::u16string line;
    {
      // The run writes the text from its own thread. The lock is held just for the copy, so that
      // reading the figures does not hold the run up.
      std::lock_guard<std::mutex> hold(Board.lock);
      line = Board.StatusText;
    }
    Shown s{Clock::now()};
    // A line is recorded only when it changes. An unchanged one would be an older estimate
    // measured against a later moment.
    if (line != lastLine && ReadFigures(line, &s.speed, &s.seconds)) shown.push_back(s);
    lastLine = line;
    // The run's last line ends the watching, whether it reports success or a failure.
    if (line == LocalText(Text::UpToDate) || line.find(u"failed") != std::u16string::npos) break;
  }
  run.join();
  const Clock::time_point end = Clock::now();
  // Put back before the asserts that follow, since a failing one returns from the test at once.
  LauncherPath = savedLauncher;
  HashCache.clear();
  plat::DeleteFile(file);
  // The log is put together only if the assert fails.
  ASSERT_TRUE(ok) << WideToUtf8(lastLine) << "\n" << [&] {
    std::string all;
    for (const std::string& l : log.Lines()) all += l + "\n";
    return all;
  }();
  EXPECT_EQ(folder.Read("big.bin"), content);

  // About 20 changes are expected; asking for 8 leaves room for a loaded machine, yet keeps the
  // loop below from passing on a handful of lines.
  ASSERT_GE(shown.size(), 8u) << "the figures change about once a second over 20 s";
  for (const Shown& s : shown) {
    const double truth = std::chrono::duration<double>(end - s.at).count();
    // Allows 15 percent either way, so speeds from 51,000 to 69,000 bytes a second pass.
    EXPECT_NEAR(s.speed, kRate, 0.15 * kRate) << truth << " s before the end";
    // The time shown is rounded up to 10 s below a minute.
    EXPECT_GE(s.seconds, 0.85 * truth) << truth << " s before the end";
    // The extra 10 s make room for the rounding. With 12 s really left, 10.2 to 23.8 pass, so a
    // shown 20 s is accepted.
    EXPECT_LE(s.seconds, 1.15 * truth + 10) << truth << " s before the end";
  }
}

}  // namespace
