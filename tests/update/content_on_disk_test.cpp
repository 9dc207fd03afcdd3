/*
 * Checks how content the update needs is taken from bytes already in the game folder instead of
 * being downloaded. A test writes files to a temporary folder, lists entries in a manifest and
 * marks some as planned; Find then matches the plan against the disk, and SourceFor, OldCopyFor or
 * CopyFromDisk is asked about single entries. The plan holds pointers into the manifest's entries,
 * so all entries must be listed before it is built. The launcher path and the hash cache are
 * shared by the whole process, so the fixture resets them around each test.
 */
#include "update/fetch/content_on_disk.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "common/temp_game_folder.h"
#include "core/process_values.h"
#include "net/sha256.h"
#include "platform/fs.h"
#include "update/check/hash_cache.h"
#include "update/fetch/copy_from_disk.h"
#include "update/list/game_paths.h"

namespace {

std::string Digest(const std::string& bytes) {
  Sha256Hasher hasher;
  hasher.Feed(bytes.data(), bytes.size());
  return hasher.FinishHex();
}

// Gives a full path in the form the manifest uses: the game folder, which ends in a separator, is
// cut off and backslashes become slashes, so its data\old.bin reads "data/old.bin".
std::string Shown(const std::u16string& fullPath) {
  // An empty path means that there is no source. It is answered first because substr would throw
  // on a start beyond its end.
  if (fullPath.empty()) return "";
  std::string relative = WideToUtf8(fullPath.substr(GameFolder.size()));
  for (char& c : relative) {
    if (c == '\\') c = '/';
  }
  return relative;
}

class ContentOnDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedLauncher_ = LauncherPath;
    // The folder member is constructed before SetUp runs, so GameFolder already names the
    // temporary folder here.
    LauncherPath = GameFolder + u"VorandLauncher.exe";
    HashCache.clear();
    // Makes data the one swept folder: unlisted files below it are the ones the sweep would move,
    // and so may serve as sources.
    ASSERT_TRUE(JsonParse(R"({"dirs":["data"]})", list.clean));
  }
  void TearDown() override {
    LauncherPath = savedLauncher_;
    HashCache.clear();
  }

  // Lists the path with the content; planned entries go into the plan (list
  // order is kept, as the check keeps it).
  void List(const std::string& path, const std::string& bytes, bool planned, bool seed = false) {
    // Size and digest both come from the same bytes, so an entry matches a file on disk exactly
    // when the test wrote those bytes there.
    AppendEntry(list, path, static_cast<int64_t>(bytes.size()), Digest(bytes), seed);
    planned_.push_back(planned);
  }
  // Takes the plan's pointers only now, because appending another entry could move the vector's
  // storage and leave them dangling. planned_ runs parallel to the entries, so it needs one value
  // for each of them.
  void Find() {
    IndexEntries(list);
    for (size_t i = 0; i < list.entries.size(); ++i) {
      if (planned_[i]) plan.push_back(&list.entries[i]);
    }
    onDisk.Find(list, plan);
  }
  const ManifestEntry& Entry(const std::string& path) {
    for (const ManifestEntry& entry : list.entries) {
      if (entry.path == path) return entry;
    }
    // An unknown path fails the test but still returns the first entry, so the list must not be
    // empty.
    ADD_FAILURE() << path;
    return list.entries[0];
  }
  std::string SourceOf(const std::string& path) { return Shown(onDisk.SourceFor(Entry(path))); }

  TempGameFolder folder;
  LogCapture log;
  Manifest list;
  std::vector<const ManifestEntry*> plan;
  ContentOnDisk onDisk;
  std::vector<bool> planned_;

 private:
  std::u16string savedLauncher_;
};

TEST_F(ContentOnDiskTest, SourcesAreCorrectListedFilesAndFilesTheSweepWouldMove) {
  const std::string wanted = "the wanted content";
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // on disk
    std::vector<std::pair<std::string, bool>> listed;        // of `wanted`: path, planned
    std::string source;                                       // of new/x.bin
  } cases[] = {
      {"renamed: the old name is unlisted in a swept folder", {{"data/old.bin", wanted}}, {},
       "data/old.bin"},
      {"copied: a listed file that is correct", {{"keep.bin", wanted}}, {{"keep.bin", false}},
       "keep.bin"},
      {"unlisted outside the swept folders stays unread", {{"other/old.bin", wanted}}, {}, ""},
      {"same size, other bytes", {{"data/old.bin", std::string(wanted.size(), 'x')}}, {}, ""},
      {"other size", {{"data/old.bin", wanted + "!"}}, {}, ""},
      {"a listed file that is itself to be replaced", {{"data/next.bin", wanted}},
       {{"data/next.bin", true}}, ""},
      {"a seed is never vouched for", {{"seed.cfg", wanted}}, {{"seed.cfg", false}}, ""},
      {"nor the launcher's own file", {{"VorandLauncher.exe", wanted}},
       {{"VorandLauncher.exe", false}}, ""},
      {"a part is no source", {{"data/x.bin.launcher-part", wanted}}, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets an empty folder of its own, and the launcher path is built again from
    // GameFolder so that the launcher case names the file in that folder.
    TempGameFolder local;
    LauncherPath = GameFolder + u"VorandLauncher.exe";
    // The list, its planned flags and the plan are reset together, as old plan pointers would
    // refer to entries that are gone. onDisk stays the same object, so the cases also need Find to
    // forget its earlier results: the first case finds data/old.bin, the third must find nothing.
    list = Manifest();
    ASSERT_TRUE(JsonParse(R"({"dirs":["data"]})", list.clean));
    planned_.clear();
    plan.clear();
    for (const auto& [path, bytes] : c.files) local.Write(path, bytes);
    for (const auto& [path, planned] : c.listed) {
      // A planned one is listed with other bytes than it holds: it is about to be replaced.
      List(path, planned ? "other" : wanted, planned, path == "seed.cfg");
    }
    List("new/x.bin", wanted, true);
    Find();
    EXPECT_EQ(SourceOf("new/x.bin"), c.source);
    // Looking for sources logs nothing, even when a candidate is refused. The capture spans all
    // cases, so a line from one case would fail the later ones too.
    EXPECT_TRUE(log.Lines().empty());
  }
}

TEST_F(ContentOnDiskTest, AnUnlistedFileWithACachedStampIsNotReadForItsDigest) {
  // The cache names the wanted digest for bytes that differ: only the copy's
  // own hashing finds that out, and then the content is fetched.
  const std::string wanted = "wanted bytes";
  // Both texts are 12 bytes long. With another size the file would be passed over before its
  // digest mattered.
  folder.Write("data/old.bin", "other bytes!");
  plat::FileAttributes attributes;
  // The stamp has to be taken after the write, since the cached digest counts only for a file
  // whose stamp still matches. The cache key is the relative path with backslashes.
  ASSERT_TRUE(plat::QueryAttributes(GameFolder + u"data\\old.bin", &attributes));
  HashCache.Set(u"data\\old.bin", FileStampText(attributes), Digest(wanted));
  List("new/x.bin", wanted, true);
  Find();
  EXPECT_EQ(SourceOf("new/x.bin"), "data/old.bin");

  std::atomic<int64_t> shared{0}, reused{0};
  EXPECT_EQ(CopyFromDisk(onDisk, Entry("new/x.bin"), shared, &reused).end, PartEnd::TryNextSource);
  // A refused copy leaves no trace: neither counter keeps its bytes, the target, the part and the
  // part's digest note are absent, and the source is unchanged.
  EXPECT_EQ(shared.load(), 0);
  EXPECT_EQ(reused.load(), 0);
  EXPECT_FALSE(folder.Exists("new/x.bin"));
  EXPECT_FALSE(folder.Exists("new/x.bin.launcher-part"));
  EXPECT_FALSE(folder.Exists("new/x.bin.launcher-part.sha256"));
  EXPECT_EQ(folder.Read("data/old.bin"), "other bytes!");
  EXPECT_EQ(log.Lines(), std::vector<std::string>{
                             "copy new/x.bin from data/old.bin: the copy has the wrong digest; "
                             "downloading the file"});
  // A refused source is not tried again.
  EXPECT_EQ(SourceOf("new/x.bin"), "");
}

TEST_F(ContentOnDiskTest, ACopyIsCountedAsReusedAndPutInPlace) {
  const std::string wanted(3 << 20, 'w');  // more than one block of the copy
  folder.Write("data/old.bin", wanted);
  List("new/x.bin", wanted, true);
  Find();
  // The shared counter starts at 5 to show that the copy adds to it: it ends at 5 + 3,145,728 =
  // 3,145,733, while the reused counter ends at 3,145,728.
  std::atomic<int64_t> shared{5}, reused{0};
  ASSERT_EQ(CopyFromDisk(onDisk, Entry("new/x.bin"), shared, &reused).end, PartEnd::Placed);
  EXPECT_EQ(folder.Read("new/x.bin"), wanted);
  EXPECT_EQ(folder.Read("data/old.bin"), wanted);  // left for the sweep
  EXPECT_FALSE(folder.Exists("new/x.bin.launcher-part"));
  EXPECT_FALSE(folder.Exists("new/x.bin.launcher-part.sha256"));
  EXPECT_EQ(shared.load(), 5 + static_cast<int64_t>(wanted.size()));
  EXPECT_EQ(reused.load(), static_cast<int64_t>(wanted.size()));
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"copied new/x.bin from data/old.bin"});
}

// A copy begins its part like every download: one left for another content
// (by a run for an older build) goes first, with the download's line.
TEST_F(ContentOnDiskTest, ACopyDropsAPartLeftForAnotherContentFirst) {
  const std::string wanted = "wanted bytes";
  folder.Write("data/old.bin", wanted);
  folder.Write("new/x.bin.launcher-part", "older");
  // The note beside a part holds the digest of the content it was begun for. This one differs from
  // the wanted digest, so the five bytes "older" must not become the start of the new file.
  folder.Write("new/x.bin.launcher-part.sha256", Digest("older build") + "\n");
  List("new/x.bin", wanted, true);
  Find();
  std::atomic<int64_t> shared{0}, reused{0};
  ASSERT_EQ(CopyFromDisk(onDisk, Entry("new/x.bin"), shared, &reused).end, PartEnd::Placed);
  EXPECT_EQ(folder.Read("new/x.bin"), wanted);
  EXPECT_FALSE(folder.Exists("new/x.bin.launcher-part"));
  EXPECT_FALSE(folder.Exists("new/x.bin.launcher-part.sha256"));
  EXPECT_EQ(log.Lines(),
            (std::vector<std::string>{
                "download new/x.bin: the temporary file was started for another content; deleted",
                "copied new/x.bin from data/old.bin"}));
}

TEST_F(ContentOnDiskTest, ALaterPlannedCopyWaitsForTheFirstDownloadOfItsContent) {
  for (bool placed : {true, false}) {
    SCOPED_TRACE(placed ? "placed" : "failed");
    // A new object for each round, so that the outcome reported in the first cannot answer the
    // second.
    ContentOnDisk fresh;
    list = Manifest();
    planned_.clear();
    plan.clear();
    List("a/first.bin", "twin", true);
    List("b/second.bin", "twin", true);
    List("c/third.bin", "twin", true);
    IndexEntries(list);
    for (const ManifestEntry& entry : list.entries) plan.push_back(&entry);
    fresh.Find(list, plan);
    // Nothing is on disk, so the second and third entries count as copies to come and the first
    // has to be downloaded.
    EXPECT_EQ(fresh.Count(), 2u);
    EXPECT_EQ(fresh.SourceFor(Entry("a/first.bin")), u"");  // the first is fetched

    std::u16string second, third;
    // SourceFor blocks until the first entry's end is reported, so calling it on this thread
    // before Ended would never return. Either order of the two threads works: after Ended it
    // answers at once. The strings are read only after the join and need no lock.
    std::thread waiting([&] {
      second = fresh.SourceFor(Entry("b/second.bin"));
      third = fresh.SourceFor(Entry("c/third.bin"));
    });
    fresh.Ended(Entry("a/first.bin"), placed);
    waiting.join();
    // After a failure both later entries get no source and must be downloaded; the third does not
    // wait for the second. After success the path is given without the file being looked for, as
    // this test never writes it.
    EXPECT_EQ(Shown(second), placed ? "a/first.bin" : "");
    EXPECT_EQ(Shown(third), placed ? "a/first.bin" : "");
  }
}

TEST_F(ContentOnDiskTest, AFileTheSweepMovesStandsInAsTheOldCopyOfADeltaBuild) {
  constexpr int64_t kMiB = 1 << 20;
  const std::string index(64, 'c');
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, int64_t>> unlisted;  // in data/, swept
    std::string chosen;
  } cases[] = {
      {"the same ending", {{"data/pack_1.pak", 3 * kMiB}}, "data/pack_1.pak"},
      {"the same name beats a nearer size",
       {{"data/a/pack.pak", 2 * kMiB}, {"data/b.pak", 3 * kMiB}},
       "data/a/pack.pak"},
      {"the nearest size", {{"data/x.pak", 5 * kMiB}, {"data/y.pak", 4 * kMiB}}, "data/y.pak"},
      {"another ending", {{"data/pack_1.dat", 3 * kMiB}}, ""},
      {"too small to be an old copy", {{"data/pack_1.pak", 1 * kMiB}}, ""},
      {"too large to be read", {{"data/pack_1.pak", 8 * kMiB}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempGameFolder local;
    list = Manifest();
    ASSERT_TRUE(JsonParse(R"({"dirs":["data"]})", list.clean));
    planned_.clear();
    plan.clear();
    // The filler never has the digest listed below, so a file can be chosen only by its name and
    // size.
    for (const auto& [path, size] : c.unlisted) local.Write(path, std::string(size, 'o'));
    AppendEntry(list, "new/pack.pak", 3 * kMiB, std::string(64, 'a'), false, index);
    // AppendEntry is called directly here to pass the index, so the planned flag that List would
    // add has to be pushed by hand before Find reads it.
    planned_.push_back(true);
    Find();
    EXPECT_EQ(Shown(onDisk.OldCopyFor(list.entries[0])), c.chosen);
  }
}

}  // namespace
