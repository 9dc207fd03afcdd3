// A plan downloaded from the list's file server and a mirror on the fault
// server: the faster one takes more of the files, a failing one moves down,
// and wrong bytes are refused whichever server sends them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "base/text.h"
#include "common/temp_game_folder.h"
#include "core/status_board.h"
#include "net/http_session.h"
#include "platform/fs.h"
#include "update/check/hash_cache.h"
#include "update/download_support.h"
#include "update/fetch/download_plan.h"

namespace {

bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
  for (const std::string& each : lines) {
    if (each == line) return true;
  }
  return false;
}

bool AnyLineHas(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& line : lines) {
    if (line.find(part) != std::string::npos) return true;
  }
  return false;
}

// The list's server and one mirror, each under a path of its own on the
// fault server, with a game folder and a log of their own.
class TwoServers {
 public:
  explicit TwoServers(const TestServers& servers)
      : servers_(servers), first(UniquePrefix("speed-first")), mirror(UniquePrefix("speed-mirror")) {
    options.address = Address(first);
    options.mirrors = {Address(mirror)};
    opened_ = session_.Open(options.address);
    HashCache.clear();
  }
  ~TwoServers() { HashCache.clear(); }

  std::u16string Address(const std::string& prefix) const {
    return servers_.faultUrl + Utf8ToWide(prefix);
  }
  std::string Shown(const std::string& prefix) const { return WideToUtf8(Address(prefix)); }
  // count files of the given size in each server's folder (too large for the
  // fault server's query), each server answering in its own way ("" : as they
  // are, or "&mode=...").
  bool Offer(int count, size_t size, const std::string& firstMode, const std::string& mirrorMode) {
    for (int i = 0; i < count; ++i) {
      const std::string content = TextContent(size, static_cast<char>(i));
      names_.push_back("f" + std::to_string(i) + ".bin");
      entries_.push_back(EntryFor(names_.back(), content));
      contents_.push_back(content);
      const std::string path = "/files/" + Sha256Of(content);
      if (!Serve(first + path, content, firstMode) || !Serve(mirror + path, content, mirrorMode))
        return false;
    }
    return opened_;
  }
  bool Download() {
    std::vector<const ManifestEntry*> plan;
    for (const ManifestEntry& entry : entries_) plan.push_back(&entry);
    return DownloadPlanFiles(session_, plan, options, downloaded_, &error);
  }
  size_t Files() const { return entries_.size(); }
  size_t Requests(const std::string& prefix) const {
    return RangesAsked(servers_, prefix + "/files/").size();
  }
  void ExpectEveryFileInPlace() {
    for (size_t i = 0; i < entries_.size(); ++i) {
      EXPECT_EQ(folder_.Read(std::string(entries_[i].path)), contents_[i]) << entries_[i].path;
    }
  }
  std::vector<std::string> Lines() const { return log_.Lines(); }

 private:
  bool Serve(const std::string& path, const std::string& content, const std::string& mode) {
    std::u16string file = servers_.root;
    for (char16_t unit : Utf8ToWide(path)) {
      if (unit == u'/' && file.size() > servers_.root.size()) plat::CreateFolder(file);
      file.push_back(unit == u'/' ? u'\\' : unit);
    }
    std::FILE* out = plat::OpenStream(file, "wb");
    if (!out) return false;
    const bool written = std::fwrite(content.data(), 1, content.size(), out) == content.size();
    if (std::fclose(out) != 0 || !written) return false;
    return mode.empty() || ProgramFaultServer(servers_, "path=" + path + mode);
  }

  const TestServers& servers_;
  TempGameFolder folder_;
  LogCapture log_;
  HttpSession session_;
  bool opened_ = false;
  std::deque<std::string> names_;  // the entries' paths point into them
  std::vector<ManifestEntry> entries_;
  std::vector<std::string> contents_;
  std::atomic<int64_t> downloaded_{0};

 public:
  const std::string first, mirror;
  PlanDownloadOptions options;
  std::u16string error;
};

class MirrorSpeedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!LoadTestServers(&servers)) GTEST_SKIP() << "no test servers; run through ctest";
  }
  TestServers servers;
};

TEST_F(MirrorSpeedTest, TheFasterServerTakesMoreOfTheFiles) {
  TwoServers run(servers);
  // The list's server at about 300 KB/s, the mirror as fast as the loopback.
  ASSERT_TRUE(run.Offer(16, 96 * 1024, "&mode=slow:300000", ""));
  run.options.connections = 2;
  ASSERT_TRUE(run.Download()) << WideToUtf8(run.error);
  run.ExpectEveryFileInPlace();
  const size_t fromFirst = run.Requests(run.first), fromMirror = run.Requests(run.mirror);
  EXPECT_EQ(fromFirst + fromMirror, run.Files());
  EXPECT_GT(fromMirror, 3 * fromFirst) << fromFirst << " from the list's server";
  const std::vector<std::string> lines = run.Lines();
  EXPECT_TRUE(AnyLineHas(lines, "file servers by speed: " + run.Shown(run.mirror) + " "));
  EXPECT_TRUE(AnyLineHas(lines, "file servers: " + run.Shown(run.mirror) + " "));
  EXPECT_FALSE(AnyLineHas(lines, "trying the file server"));
}

TEST_F(MirrorSpeedTest, AFailingServerMovesDownAndWrongBytesAreRefused) {
  struct Case {
    const char* name;
    bool firstFails;   // else the mirror
    const char* mode;  // how the failing server answers
    size_t size;       // large files: the mirror is given one to measure it
  };
  const Case cases[] = {
      {"the list's server answers 500", true, "status:500", 5000},
      {"the list's server breaks off", true, "break-after:0", 5000},
      {"the list's server sends wrong bytes", true, "wrong-bytes", 5000},
      {"a mirror sends wrong bytes", false, "wrong-bytes", 96 * 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoServers run(servers);
    const std::string bad = std::string("&mode=") + QueryEscape(c.mode);
    ASSERT_TRUE(run.Offer(6, c.size, c.firstFails ? bad : "", c.firstFails ? "" : bad));
    run.options.connections = 1;
    ASSERT_TRUE(run.Download()) << WideToUtf8(run.error);
    run.ExpectEveryFileInPlace();
    const std::string failing = run.Shown(c.firstFails ? run.first : run.mirror);
    const std::string working = run.Shown(c.firstFails ? run.mirror : run.first);
    // One file's three attempts, then the failing server is asked no more.
    EXPECT_EQ(run.Requests(c.firstFails ? run.first : run.mirror), 3u);
    EXPECT_EQ(run.Requests(c.firstFails ? run.mirror : run.first), run.Files());
    const std::vector<std::string> lines = run.Lines();
    EXPECT_TRUE(AnyLineHas(lines, ": trying the file server " + working));
    if (c.firstFails) {
      EXPECT_TRUE(HasLine(lines, "file servers by speed: " + working + " not measured, " +
                                     failing + " failing"));
    }
    EXPECT_TRUE(AnyLineHas(lines, "file servers: " + working + " 100% (6 files, "));
    EXPECT_TRUE(AnyLineHas(lines, ", " + failing + " 0% (0 files, not measured, 1 failure)"));
  }
}

}  // namespace
