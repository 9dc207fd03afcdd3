/*
 * Checks that hashing and planning give the same result with one thread and with several. The
 * first test looks at forty files, changes the disk, then hashes them and compares states, counted
 * bytes and cache; the second fills the cache file by file and then has CheckAllFiles plan a long
 * list. HashCache is shared by the whole process, so it is emptied around each test, and in the
 * first also before each thread count.
 */
#include "update/check/parallel_hashing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "common/temp_game_folder.h"
#include "core/process_values.h"
#include "update/check/file_check.h"
#include "update/check/hash_cache.h"
#include "update/download_support.h"

namespace {

using State = CheckedFile::State;

class ParallelHashingTest : public ::testing::Test {
 protected:
  void SetUp() override { HashCache.clear(); }
  void TearDown() override { HashCache.clear(); }
  TempGameFolder folder;
};

TEST_F(ParallelHashingTest, EveryFileToHashIsDecidedAndRecordedWhateverTheThreads) {
  // Forty files: every third holds other bytes than listed, every seventh is
  // gone by the time it is hashed; a file already decided is left alone.
  std::vector<std::string> paths;
  // The paths are all made before the entries that refer to them, and the entries before the
  // CheckedFile pointers below, so nothing moves while it is pointed at.
  std::vector<ManifestEntry> entries;
  for (int i = 0; i < 40; ++i) paths.push_back("data/f" + std::to_string(i) + ".bin");
  for (int i = 0; i < 40; ++i) {
    const std::string listed = TextContent(1000 + 37 * i, static_cast<char>(i));
    std::string onDisk = listed;
    // One flipped bit keeps the size as listed, so only the hash can tell the file from the right
    // one.
    if (i % 3 == 0) onDisk[onDisk.size() / 2] ^= 1;
    folder.Write(paths[i], onDisk);
    entries.push_back(
        {paths[i], static_cast<int64_t>(listed.size()), DigestFromHex(Sha256Of(listed)), false});
  }
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    HashCache.clear();
    std::atomic<int64_t> looked{0};
    std::vector<CheckedFile> files;
    int64_t total = 0;
    for (int i = 0; i < 40; ++i) {
      LocalLook look = LookAtLocalFile(entries[i], true, looked);
      ASSERT_EQ(look.copy, LocalCopy::ToHash);
      // File 5 holds the listed bytes and stays on disk. Hashing it would make it Matches, so
      // InPlan at the end proves it was left alone.
      files.push_back({&entries[i], i == 5 ? State::InPlan : State::ToHash});
      total += entries[i].size;
    }
    auto move = [&](const std::string& from, const std::string& to) {
      std::filesystem::rename(folder.Path(from), folder.Path(to));
    };
    // Moved only after the look has found them, so files 0, 7, 14, 21, 28 and 35 fail at the
    // hashing itself.
    for (int i = 0; i < 40; i += 7) move(paths[i], paths[i] + ".away");

    std::atomic<int64_t> checked{0};
    HashCheckedFiles(files, threads, false, checked);

    // Files that are gone or differ count with their full listed size too; only file 5 adds
    // nothing.
    EXPECT_EQ(checked.load(), total - entries[5].size);
    for (int i = 0; i < 40; ++i) {
      const bool gone = i % 7 == 0;
      const bool differs = i % 3 == 0;
      State expected = (i == 5 || gone || differs) ? State::InPlan : State::Matches;
      EXPECT_EQ(files[i].state, expected) << paths[i];
      // A file with other bytes is still recorded: file 3 goes to the plan, and its hash is in the
      // cache.
      const bool recorded = i != 5 && !gone;
      EXPECT_EQ(HashCache.Find(PathKey(paths[i])).has_value(), recorded) << paths[i];
    }
    // Put back so that the next thread count finds all forty files again.
    for (int i = 0; i < 40; i += 7) move(paths[i] + ".away", paths[i]);
  }
}

TEST_F(ParallelHashingTest, ALongListIsLookedAtInPartsAndPlannedInListOrder) {
  // Enough entries for the look to be split over threads (512 a thread). Every 97th file is
  // missing, every 89th holds other bytes, every 500th is a seed, one is the
  // launcher's own; the rest are cached.
  const std::string empty = Sha256Of("");
  Manifest list;
  std::vector<std::string> expected;
  std::atomic<int64_t> looked{0};
  const std::u16string savedLauncher = LauncherPath;
  LauncherPath = GameFolder + u"launcher.exe";
  for (int i = 0; i < 2100; ++i) {
    const std::string path = i == 1234 ? std::string("Launcher.exe")
                                       : "d" + std::to_string(i % 40) + "/f" + std::to_string(i) +
                                             ".bin";
    // A file that differs holds "x" where "y" is listed: both are one byte long, so the size does
    // not give it away.
    const bool seed = i % 500 == 250, missing = i % 97 == 3, differs = !missing && i % 89 == 7;
    if (!missing) folder.Write(path, differs ? "x" : "");
    AppendEntry(list, path, differs ? 1 : 0, differs ? Sha256Of("y") : empty, seed);
    // Built in list order, which the plan must keep: file 3 is missing and file 7 differs, so
    // d3/f3.bin comes before d7/f7.bin.
    if (i != 1234 && (missing || (differs && !seed))) expected.push_back(path);
  }
  // Hashes the files one by one beforehand, so that CheckAllFiles finds their hashes in the cache.
  for (const ManifestEntry& entry : list.entries) CheckLocalFile(entry, false, looked);
  for (int threads : {1, 8}) {
    SCOPED_TRACE(threads);
    CheckOutcome outcome;
    ASSERT_TRUE(CheckAllFiles(list, false, threads, false, &outcome));
    std::vector<std::string> planned;
    for (const ManifestEntry* entry : outcome.plan) planned.emplace_back(entry->path);
    EXPECT_EQ(planned, expected);
  }
  LauncherPath = savedLauncher;
}

}  // namespace
