// The check of the run that takes the game folder over: every listed file
// there is made anew by copy while hashing, links at or on the way to listed
// paths go, and nothing that was there before is believed.
#include "update/check/fresh_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "common/planted_links.h"
#include "common/temp_game_folder.h"
#include "net/http_session.h"
#include "platform/fs.h"
#include "update/check/file_check.h"
#include "update/check/hash_cache.h"
#include "update/download_support.h"
#include "update/fetch/download.h"
#include "update/list/game_paths.h"

namespace {

const std::string kListed = "listed bytes";

plat::FileAttributes AttributesOf(const std::string& path) {
  plat::FileAttributes attributes;
  EXPECT_TRUE(plat::QueryAttributes(GameFilePath(path), &attributes)) << path;
  return attributes;
}

std::vector<std::string> Paths(const std::vector<const ManifestEntry*>& entries) {
  std::vector<std::string> paths;
  for (const ManifestEntry* entry : entries) paths.emplace_back(entry->path);
  return paths;
}

class FreshFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { HashCache.clear(); }
  void TearDown() override { HashCache.clear(); }
};

TEST_F(FreshFilesTest, AdoptionMakesListedFilesAnewAndBelievesNothingThatWasThere) {
  const std::string other(kListed.size(), 'x');  // the listed size, other bytes
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    HashCache.clear();
    TempGameFolder folder;
    OutsideFolder outside;
    LogCapture log;
    outside.Write("tree/x.bin", kListed);
    outside.Write("listed.bin", kListed);
    outside.Write("second-name.bin", "");
    const bool links = PlantLink(outside.Path("tree"), folder.Path("data")) &&
                       PlantLink(outside.Path("listed.bin"), folder.Path("link.bin"));
    struct Row {
      const char* path;
      std::string bytes;  // on the disk before the check
      bool planned;       // made anew otherwise
    };
    std::vector<Row> rows = {
        {"a.bin", kListed, false},
        {"deep/er/b.bin", kListed, false},
        {"differs.bin", other, true},
        {"short.bin", "short", true},
        {"hard.bin", kListed, true},    // another name outside: the download makes it anew
        {"cached.bin", other, true},    // the cache vouches for it: not believed
        {"missing.bin", "", true},
    };
    if (links) {
      rows.push_back({"data/x.bin", "", true});
      rows.push_back({"link.bin", "", true});
    }
    Manifest list;
    for (const Row& row : rows) {
      if (!row.bytes.empty()) folder.Write(row.path, row.bytes);
      AppendEntry(list, row.path, static_cast<int64_t>(kListed.size()), Sha256Of(kListed), false);
    }
    std::filesystem::remove(outside.Path("second-name.bin"));
    std::filesystem::create_hard_link(folder.Path("hard.bin"), outside.Path("second-name.bin"));
    HashCache.Set(u"cached.bin", FileStampText(AttributesOf("cached.bin")), Sha256Of(kListed));
    const auto outsideBefore = outside.Snapshot();
    std::vector<std::optional<plat::FileAttributes>> before;
    for (const Row& row : rows) {
      plat::FileAttributes attributes;
      before.push_back(plat::QueryAttributes(GameFilePath(row.path), &attributes)
                           ? std::optional<plat::FileAttributes>(attributes)
                           : std::nullopt);
    }

    CheckOutcome outcome;
    ASSERT_TRUE(CheckAllFiles(list, false, threads, true, &outcome));

    std::vector<std::string> planned, madeAnew;
    for (size_t i = 0; i < rows.size(); ++i) {
      const Row& row = rows[i];
      SCOPED_TRACE(row.path);
      (row.planned ? planned : madeAnew).push_back(row.path);
      EXPECT_FALSE(folder.Exists(std::string(row.path) + ".launcher-part"));
      if (row.bytes.empty()) {
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(folder.Path(row.path))));
        continue;
      }
      EXPECT_EQ(folder.Read(row.path), row.bytes);
      const plat::FileAttributes after = AttributesOf(row.path);
      // A file made anew is another file, with one name, that the cache
      // records as it is now; a planned one is left as it was.
      EXPECT_EQ(after.fileIndex != before[i]->fileIndex, !row.planned);
      if (!row.planned) {
        EXPECT_EQ(after.links, 1u);
        const std::optional<CachedDigest> cached = HashCache.Find(PathKey(row.path));
        ASSERT_TRUE(cached.has_value());
        EXPECT_EQ(cached->stamp, FileStampText(after));
        EXPECT_EQ(cached->digest, Sha256Of(kListed));
      }
    }
    EXPECT_EQ(Paths(outcome.plan), planned);
    EXPECT_EQ(Paths(outcome.madeAnew), madeAnew);
    // The links went, never their targets; data is a real folder of its own.
    EXPECT_EQ(outside.Snapshot(), outsideBefore);
    if (links) {
      EXPECT_TRUE(AttributesOf("data").directory);
      EXPECT_FALSE(AttributesOf("data").link);
      const std::vector<std::string> lines = log.Lines();
      for (const char* link : {"data", "link.bin"}) {
        const std::string line = "removed the link " + std::string(link) +
                                 " (the game's files are never reached through one)";
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << link;
      }
    }
  }
}

// A writer opened before the adoption writes the old file, never what the
// launcher vouches for. Where the system lets the old file be replaced under
// the writer (always on Linux) the file is made anew; Windows refuses to
// replace a file that a handle without delete sharing holds, so the file is
// left, not vouched for, to the download (which then cannot replace it either).
TEST_F(FreshFilesTest, AWriterOpenedBeforeNeverWritesWhatIsVouchedFor) {
  TempGameFolder folder;
  folder.Write("vorand.bin", kListed);
  std::FILE* held = std::fopen(folder.Path("vorand.bin").string().c_str(), "r+b");
  ASSERT_NE(held, nullptr);
  Manifest list;
  AppendEntry(list, "vorand.bin", static_cast<int64_t>(kListed.size()), Sha256Of(kListed), false);
  CheckOutcome outcome;
  ASSERT_TRUE(CheckAllFiles(list, false, 2, true, &outcome));
  const bool madeAnew = outcome.madeAnew.size() == 1;
  EXPECT_EQ(outcome.plan.size(), madeAnew ? 0u : 1u);
  std::fputs("payload!", held);
  std::fclose(held);

  EXPECT_EQ(folder.Read("vorand.bin"), madeAnew ? kListed : "payload!ytes");
  std::string vouched;
  if (HashCache.FindCurrent(u"vorand.bin", AttributesOf("vorand.bin"), &vouched)) {
    EXPECT_TRUE(madeAnew);
    EXPECT_EQ(vouched, Sha256Of(kListed));
  }
  std::atomic<int64_t> checked{0};
  EXPECT_EQ(CheckLocalFile(list.entries[0], false, checked) == Sha256Of(kListed), madeAnew);
}

// A second name of a listed file: the adoption leaves it to the download,
// which makes the game's file anew; the other name keeps its own bytes.
class FreshFilesDownloadTest : public FreshFilesTest {
 protected:
  void SetUp() override {
    FreshFilesTest::SetUp();
    if (!LoadTestServers(&servers)) GTEST_SKIP() << "no test servers; run through ctest";
  }
  TestServers servers;
};

TEST_F(FreshFilesDownloadTest, AHardLinkedListedFileIsMadeAnew) {
  TempGameFolder folder;
  OutsideFolder outside;
  const std::string prefix = UniquePrefix("fresh");
  ASSERT_TRUE(ServeBody(servers, prefix + "/files/", kListed));
  HttpSession session;
  ASSERT_TRUE(session.Open(servers.faultUrl + Utf8ToWide(prefix)));
  folder.Write("vorand.bin", kListed);
  outside.Write("keep/other.bin", "");
  std::filesystem::remove(outside.Path("keep/other.bin"));
  std::filesystem::create_hard_link(folder.Path("vorand.bin"), outside.Path("keep/other.bin"));
  ASSERT_EQ(AttributesOf("vorand.bin").links, 2u);
  Manifest list;
  AppendEntry(list, "vorand.bin", static_cast<int64_t>(kListed.size()), Sha256Of(kListed), false);

  CheckOutcome outcome;
  ASSERT_TRUE(CheckAllFiles(list, false, 1, true, &outcome));
  ASSERT_EQ(Paths(outcome.plan), std::vector<std::string>{"vorand.bin"});
  std::atomic<int64_t> shared{0};
  std::u16string error;
  ASSERT_TRUE(DownloadFile(session, list.entries[0], shared, &error)) << WideToUtf8(error);

  EXPECT_EQ(AttributesOf("vorand.bin").links, 1u);
  EXPECT_EQ(folder.Read("vorand.bin"), kListed);
  // Writing the other name changes only what is outside.
  {
    std::FILE* other = std::fopen(outside.Path("keep/other.bin").string().c_str(), "r+b");
    ASSERT_NE(other, nullptr);
    std::fputs("payload!", other);
    std::fclose(other);
  }
  EXPECT_EQ(folder.Read("vorand.bin"), kListed);
  EXPECT_NE(AttributesOf("vorand.bin").fileIndex, 0u);
}

}  // namespace
