/*
 * Runs SweepUnknownFiles and FilesToSweep on real files in temporary game folders. A test writes
 * files, turns a JSON clean rule into a JsonValue, builds a manifest index from the listed paths,
 * and passes both to the sweep. It then checks the returned count, what stayed, what lies under
 * _removed_by_launcher and which lines were logged. LauncherPath is a process-wide value built
 * from GameFolder, so tests that make another game folder set it again before sweeping.
 */
#include "update/run/sweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/planted_links.h"
#include "common/temp_game_folder.h"
#include "core/process_values.h"

namespace {

// A text that doesn't parse fails the test but doesn't stop it, and the message shows the text.
// The word "null" is valid JSON, so it can serve as the case without rules.
JsonValue Clean(const std::string& json) {
  JsonValue value;
  EXPECT_TRUE(JsonParse(json, value)) << json;
  return value;
}

// A list of the paths; its index is what the sweep reads.
Manifest ListOfPaths(const std::vector<std::string>& paths) {
  // The manifest is returned whole because callers read its index. In a call such as
  // ListOfPaths({}).index the temporary lives until the full statement ends, which covers the
  // sweep call but nothing after it.
  Manifest list;
  // Entries differ only in their path, so a different sweep result can come only from the paths.
  for (const std::string& path : paths) AppendEntry(list, path, 0, std::string(64, '0'), false);
  // Runs after the last append so that the index covers all the paths.
  IndexEntries(list);
  return list;
}

// Compares whole lines, so a changed word or separator counts as missing. Further lines in the log
// go unnoticed; tests that must rule those out compare the full list or its size.
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// GoogleTest builds a new object of this class for each test, so the folder and the log capture
// start fresh, while LauncherPath outlives the test and has to be put back by hand.
class SweepTest : public ::testing::Test {
 protected:
  // The folder member is already constructed when this runs, so LauncherPath can be built from the
  // GameFolder of this test.
  void SetUp() override {
    savedLauncher_ = LauncherPath;
    LauncherPath = GameFolder + u"VorandLauncher.exe";
  }
  void TearDown() override { LauncherPath = savedLauncher_; }

  // A moved file keeps its relative path below the aside folder: data/x.bin ends up as
  // _removed_by_launcher/data/x.bin.
  std::string Aside(const std::string& relative) const {
    return "_removed_by_launcher/" + relative;
  }

  TempGameFolder folder;
  LogCapture log;

 private:
  // The value from before the test, held so that later tests in the same process don't see a
  // launcher path in a folder that is gone.
  std::u16string savedLauncher_;
};

// The file name is lowered before the comparison but the rule's ending is not: hack.DLL becomes
// hack.dll and matches ".dll", while ".DLL" can match no lowered name. The number 5 acts like an
// empty ending, which fits the three unlisted files, so the expected count there is 3.
TEST_F(SweepTest, TopEndingsMoveUnlistedFilesOfTheGameFolder) {
  struct Case {
    const char* name;
    const char* clean;
    // Doubles as the expected count: the sweep must return the size of this list.
    std::vector<std::string> moved;
  } cases[] = {
      {"no clean rules", "null", {}},
      {"empty lists", R"({"top":[],"dirs":[]})", {}},
      {"lowered names match", R"({"top":[".dll"]})", {"hack.DLL"}},
      {"capital endings never match", R"({"top":[".DLL"]})", {}},
      {"non-string ending matches all", R"({"top":[5]})",
       {"hack.DLL", "notes.txt", "readme"}},
      {"empty ending matches all", R"({"top":[""]})", {"hack.DLL", "notes.txt", "readme"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempGameFolder local;
    // Must follow the construction of the local folder; the path set by the fixture belongs to
    // another folder, and the running launcher would not be recognized here.
    LauncherPath = GameFolder + u"VorandLauncher.exe";
    // Holds one file for each reason to stay: listed, the running launcher, or inside a subfolder,
    // which "top" rules don't reach. The other three are free to move.
    for (const char* name : {"a.dll", ".dll", "hack.DLL", "notes.txt", "readme", "VorandLauncher.exe",
                             "sub/inner.dll"}) {
      local.Write(name, "x");
    }
    // Listed as A.dll but written as a.dll, so the case also shows that the lookup ignores case.
    // The manifest has a name here because its index must outlive this statement.
    const Manifest listed = ListOfPaths({"A.dll", ".dll"});
    int count = SweepUnknownFiles(Clean(c.clean), listed.index);
    EXPECT_EQ(count, static_cast<int>(c.moved.size()));
    for (const std::string& name : c.moved) {
      EXPECT_FALSE(local.Exists(name)) << name;
      EXPECT_EQ(local.Read("_removed_by_launcher/" + name), "x") << name;
    }
    // Listed files, the running launcher and folders always stay.
    EXPECT_TRUE(local.Exists("a.dll"));
    EXPECT_TRUE(local.Exists(".dll"));
    EXPECT_TRUE(local.Exists("VorandLauncher.exe"));
    EXPECT_TRUE(local.Exists("sub/inner.dll"));
  }
}

// An ending matches only names longer than itself. The file .dll has four characters, as has the
// ending, so nothing is left in front of it and the count is 0, although the file is not listed.
TEST_F(SweepTest, ANameExactlyTheEndingStays) {
  folder.Write(".dll", "x");
  EXPECT_EQ(SweepUnknownFiles(Clean(R"({"top":[".dll"]})"), ListOfPaths({}).index), 0);
  EXPECT_TRUE(folder.Exists(".dll"));
}

// Of the four files below data, one is listed and one is a partial download, which leaves two to
// move. The walk goes into subfolders, and other/z.bin stays because no rule names its folder.
TEST_F(SweepTest, DirsAreSweptInFullExceptListedAndPartFiles) {
  folder.Write("data/a.bin", "listed");
  folder.Write("data/Sub/X.bin", "unknown");
  folder.Write("data/Sub/deeper/y.bin", "unknown too");
  folder.Write("data/b.bin.launcher-part", "resumable");
  folder.Write("other/z.bin", "not swept");
  // The folder "missing" doesn't exist and must neither fail the sweep nor change the count.
  int count = SweepUnknownFiles(Clean(R"({"dirs":["data","missing"]})"), ListOfPaths({"Data/A.bin"}).index);
  EXPECT_EQ(count, 2);
  EXPECT_TRUE(folder.Exists("data/a.bin"));
  EXPECT_TRUE(folder.Exists("data/b.bin.launcher-part"));
  EXPECT_TRUE(folder.Exists("other/z.bin"));
  EXPECT_EQ(folder.Read(Aside("data/Sub/X.bin")), "unknown");
  EXPECT_EQ(folder.Read(Aside("data/Sub/deeper/y.bin")), "unknown too");
  EXPECT_TRUE(std::filesystem::is_directory(folder.Path("data/Sub/deeper")));  // folders stay
  std::vector<std::string> lines = log.Lines();
  EXPECT_TRUE(Contains(lines, "moved away data\\Sub\\X.bin (not part of the game)"));
  EXPECT_TRUE(Contains(lines, "moved away data\\Sub\\deeper\\y.bin (not part of the game)"));
}

// Refused are ".." in any position, a leading separator, a drive letter with or without a
// separator after it, an empty text and a value that is no string. Even "inside\\..", which would
// only lead back to the game folder, is refused.
TEST_F(SweepTest, DirsThatCouldReachOutsideAreNotListed) {
  // Gives a wrongly accepted rule something to move: if "C:inside" or "/inside" were trimmed to
  // "inside", the count would be 1 instead of 0.
  folder.Write("inside/x.bin", "x");
  for (const char* clean : {R"({"dirs":[".."]})", R"({"dirs":["..\\inside"]})",
                            R"({"dirs":["inside\\.."]})", R"({"dirs":["\\inside"]})",
                            R"({"dirs":["/inside"]})", R"({"dirs":["C:\\inside"]})",
                            R"({"dirs":["C:inside"]})", R"({"dirs":[""]})", R"({"dirs":[7]})"}) {
    SCOPED_TRACE(clean);
    EXPECT_EQ(SweepUnknownFiles(Clean(clean), ListOfPaths({}).index), 0);
  }
  EXPECT_TRUE(folder.Exists("inside/x.bin"));
  // A refused rule must not even create the aside folder.
  EXPECT_FALSE(folder.Exists("_removed_by_launcher"));
}

// Relative paths formed through a "." segment never equal the listed keys:
// such a folder would move every listed file below it aside.
TEST_F(SweepTest, DirsWithADotSegmentAreNotListed) {
  folder.Write("data/a.bin", "listed");
  for (const char* clean : {R"({"dirs":["."]})", R"({"dirs":[".\\data"]})",
                            R"({"dirs":["data\\."]})"}) {
    SCOPED_TRACE(clean);
    // If ".\\data" were walked, data/a.bin would be looked up with the dot in front, be taken for
    // unknown and raise the count to 1.
    EXPECT_EQ(SweepUnknownFiles(Clean(clean), ListOfPaths({"data/a.bin"}).index), 0);
  }
  EXPECT_TRUE(folder.Exists("data/a.bin"));
  EXPECT_FALSE(folder.Exists("_removed_by_launcher"));
}

// A folder written with "/" or with a trailing separator is the same folder:
// its listed files stay and only the unknown ones are moved, and the log
// names them with "\\" between folders however the rule was written.
TEST_F(SweepTest, DirsWithSlashesOrATrailingSeparatorMatchTheListedFiles) {
  for (const char* clean : {R"({"dirs":["data/sub"]})", R"({"dirs":["data\\sub\\"]})",
                            R"({"dirs":["data/sub/"]})"}) {
    SCOPED_TRACE(clean);
    TempGameFolder local;
    // Each case has its own capture, so the log can be compared as a full list: exactly one line,
    // with nothing left from the case before.
    LogCapture caseLog;
    LauncherPath = GameFolder + u"VorandLauncher.exe";
    local.Write("data/sub/a.bin", "listed");
    local.Write("data/sub/x.bin", "unknown");
    // Counts x.bin alone. A result of 2 would mean that the spelling of the rule had leaked into
    // the lookup and the listed a.bin was moved too.
    EXPECT_EQ(SweepUnknownFiles(Clean(clean), ListOfPaths({"data/sub/a.bin"}).index), 1);
    EXPECT_TRUE(local.Exists("data/sub/a.bin"));
    EXPECT_EQ(local.Read(Aside("data/sub/x.bin")), "unknown");
    EXPECT_EQ(caseLog.Lines(),
              std::vector<std::string>{"moved away data\\sub\\x.bin (not part of the game)"});
  }
}

// An empty segment between two separators would give paths that never equal
// the listed keys, like a "." segment.
TEST_F(SweepTest, DirsWithAnEmptySegmentAreNotListed) {
  folder.Write("data/sub/a.bin", "listed");
  // The raw string passes four backslashes to the JSON parser, which makes two of them, so the
  // rule has an empty segment between data and sub.
  EXPECT_EQ(SweepUnknownFiles(Clean(R"({"dirs":["data\\\\sub"]})"), ListOfPaths({"data/sub/a.bin"}).index), 0);
  EXPECT_TRUE(folder.Exists("data/sub/a.bin"));
}

// A file already set aside is never overwritten. The first keeps the name x.bin, and the second
// gets a dot and a number after it, so both contents can still be read.
TEST_F(SweepTest, ASecondFileOfTheSameNameLandsBesideTheFirst) {
  folder.Write("data/x.bin", "first");
  // An assertion that ends the test, since without a first file in the aside folder the second
  // move would meet no clash.
  ASSERT_EQ(SweepUnknownFiles(Clean(R"({"dirs":["data"]})"), ListOfPaths({}).index), 1);
  folder.Write("data/x.bin", "second");
  ASSERT_EQ(SweepUnknownFiles(Clean(R"({"dirs":["data"]})"), ListOfPaths({}).index), 1);
  EXPECT_EQ(folder.Read(Aside("data/x.bin")), "first");
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(folder.Path(Aside("data")))) {
    names.push_back(item.path().filename().string());
  }
  ASSERT_EQ(names.size(), 2u);
  // Directory iteration has no fixed order. After sorting, x.bin comes first because it is a
  // prefix of the longer name, so names[1] is the second file.
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names[1].rfind("x.bin.", 0), 0u) << names[1];
  // Skips the six characters of "x.bin." so that only the added number remains. Its value changes
  // from run to run, so just its digits are checked.
  const std::string tick = names[1].substr(6);
  EXPECT_FALSE(tick.empty());
  EXPECT_EQ(tick.find_first_not_of("0123456789"), std::string::npos) << tick;
  EXPECT_EQ(folder.Read(Aside("data/" + names[1])), "second");
  // The line says under which name the second one is kept.
  EXPECT_TRUE(Contains(log.Lines(), "moved away data\\x.bin (not part of the game) as "
                                    "_removed_by_launcher\\data\\" + names[1]));
}

// Rules that match everything at the top, or name the aside folder, still
// leave the launcher's own files and folder where they are; the log says so
// once per file, not at every run.
TEST_F(SweepTest, TheLaunchersOwnFilesStayWhateverTheRules) {
  // Launcher.LOG is spelled with capitals to show that these names are recognized in any case, and
  // vorand.bin.launcher-part is recognized by its ending.
  const std::vector<std::string> own = {
      "VorandLauncher.exe", "VorandLauncher.exe.new", "VorandLauncher.exe.old", "launcher.cfg",
      "Launcher.LOG",       "launcher.cache",         "launcher.cache.tmp",     "launcher.created",
      "launcher.created.tmp", "vorand-rights.ok",     "vorand.bin.launcher-part"};
  for (const std::string& name : own) folder.Write(name, "own");
  // The one file the rules may move. It proves that they do match, so the others stay because of
  // what they are and not because the sweep did nothing.
  folder.Write("stray.cfg", "not the launcher's");
  // Without protection of the aside folder, the "dirs" rules would sweep this file into the aside
  // folder a second time, under a deeper path.
  folder.Write("_removed_by_launcher/old/x.bin", "moved by an earlier run");
  // Both "" and ".cfg" match launcher.cfg, and the log names the first of them. The second folder
  // rule differs in case and points below the aside folder, so comparing the whole name exactly
  // would not be enough.
  const char* clean = R"({"top":["", ".cfg"], "dirs":["_removed_by_launcher", "_Removed_By_Launcher\\old"]})";
  EXPECT_EQ(SweepUnknownFiles(Clean(clean), ListOfPaths({}).index), 1);
  for (const std::string& name : own) EXPECT_EQ(folder.Read(name), "own") << name;
  EXPECT_EQ(folder.Read(Aside("stray.cfg")), "not the launcher's");
  EXPECT_EQ(folder.Read(Aside("old/x.bin")), "moved by an earlier run");
  EXPECT_TRUE(Contains(log.Lines(), "kept launcher.cfg: the launcher's own file, although the "
                                    "clean rule \"\" matches it"));
  EXPECT_TRUE(Contains(log.Lines(), "kept _removed_by_launcher: the launcher's own folder, "
                                    "although the clean rule \"_removed_by_launcher\" names it"));

  // A second sweep keeps them again without a word.
  const size_t before = log.Lines().size();
  // The stray file is already gone, so nothing is left to move and the count drops to 0.
  EXPECT_EQ(SweepUnknownFiles(Clean(clean), ListOfPaths({}).index), 0);
  for (const std::string& name : own) EXPECT_EQ(folder.Read(name), "own") << name;
  EXPECT_EQ(log.Lines().size(), before);
}

// FilesToSweep must choose by the same rules as the sweep without moving or logging anything. Both
// get the same rule and index, so a difference between the list and the later moves shows up here.
TEST_F(SweepTest, FilesToSweepNamesWhatTheSweepMovesAndLogsNothing) {
  folder.Write("data/a.bin", "listed");
  folder.Write("data/Sub/X.bin", "unknown");
  folder.Write("data/b.bin.launcher-part", "resumable");
  folder.Write("other/z.bin", "not swept");
  folder.Write("stray.cfg", "unknown at the top");
  // A name no other test keeps: the note of a kept file is written once per process.
  folder.Write("looked-at.bin.launcher-part", "own");
  const JsonValue clean =
      Clean(R"({"top":[".cfg", ".launcher-part"], "dirs":["data", "_removed_by_launcher"]})");
  const Manifest listed = ListOfPaths({"Data/A.bin"});

  std::vector<std::u16string> found = FilesToSweep(clean, listed.index);
  // The order of the result is not part of what is tested, so it is sorted before the comparison.
  std::sort(found.begin(), found.end());
  // Paths are relative to the game folder, keep their case on disk and use backslashes.
  EXPECT_EQ(found, (std::vector<std::u16string>{u"data\\Sub\\X.bin", u"stray.cfg"}));
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(folder.Read("data/Sub/X.bin"), "unknown");

  // The sweep then moves exactly those, and its notes were not used up by the look.
  EXPECT_EQ(SweepUnknownFiles(clean, listed.index), 2);
  EXPECT_EQ(folder.Read(Aside("data/Sub/X.bin")), "unknown");
  EXPECT_EQ(folder.Read(Aside("stray.cfg")), "unknown at the top");
  EXPECT_TRUE(Contains(log.Lines(), "kept looked-at.bin.launcher-part: the launcher's own file, "
                                    "although the clean rule \".launcher-part\" matches it"));
}

// Counts only files that were really moved, so two failed moves give 0. Both files must still be
// there, and both must be logged, which shows that the first failure didn't end the sweep.
TEST_F(SweepTest, AFailedMoveIsLoggedAndTheSweepGoesOn) {
  folder.Write("data/a.bin", "a");
  folder.Write("data/b.bin", "b");
  // A file where the aside folder must be: no move can create its folders.
  folder.Write("_removed_by_launcher", "in the way");
  EXPECT_EQ(SweepUnknownFiles(Clean(R"({"dirs":["data"]})"), ListOfPaths({}).index), 0);
  EXPECT_TRUE(folder.Exists("data/a.bin"));
  EXPECT_TRUE(folder.Exists("data/b.bin"));
  int failures = 0;
  for (const std::string& line : log.Lines()) {
    // Checks only the start of the line and the presence of an error number, because the number
    // itself depends on the system. The call rfind with position 0 tests for a prefix.
    if (line.rfind("could not move away data\\", 0) == 0 && line.find(" (error ") != std::string::npos) {
      ++failures;
    }
  }
  EXPECT_EQ(failures, 2);
}

// Planted links and odd names: the sweep leaves them where they are, never
// walks through them, and nothing outside the game folder changes. Each case
// also holds one unknown file the sweep may move, so a case that stopped the
// whole sweep shows in the count.
TEST_F(SweepTest, PlantedLinksAndOddNamesNeverLeadOutOfTheGameFolder) {
  struct Case {
    const char* name;
    bool posixOnly;  // names with "\" exist only there
    // A plain function pointer, so the lambdas can capture nothing: the folders come in as
    // arguments and the success of planting goes out through linked.
    void (*plant)(const TempGameFolder& game, const OutsideFolder& outside, bool* linked);
    const char* clean;
    // Is 1 where data/unknown.bin can still be moved and 0 where the link lies in the aside path,
    // since the move itself would then write outside the game folder.
    int moved;
    std::string logLine;
    std::vector<std::string> staying;  // inside the game folder
  } cases[] = {
      {"a link at the top", false,
       [](const TempGameFolder& g, const OutsideFolder& o, bool* linked) {
         *linked = PlantLink(o.Path("victim.txt"), g.Path("evil.dll"));
       },
       R"({"top":[".dll"],"dirs":["data"]})", 1, "left in place evil.dll (a link)", {"evil.dll"}},
      {"a link to a file below a dirs folder", false,
       [](const TempGameFolder& g, const OutsideFolder& o, bool* linked) {
         *linked = PlantLink(o.Path("victim.txt"), g.Path("data/sub/victim.txt"));
       },
       R"({"dirs":["data"]})", 1, "left in place data\\sub\\victim.txt (a link)",
       {"data/sub/victim.txt"}},
      {"a link to a folder below a dirs folder", false,
       [](const TempGameFolder& g, const OutsideFolder& o, bool* linked) {
         *linked = PlantLink(o.Path("tree"), g.Path("data/data2"));
       },
       R"({"dirs":["data"]})", 1, "left in place data\\data2 (a link)", {"data/data2"}},
      {"a dirs folder that is a link", false,
       [](const TempGameFolder& g, const OutsideFolder& o, bool* linked) {
         *linked = PlantLink(o.Path("tree"), g.Path("data2"));
       },
       R"({"dirs":["data2","data"]})", 1, "not swept data2: data2 is a link", {"data2"}},
      {"a link on the way to a dirs folder", false,
       [](const TempGameFolder& g, const OutsideFolder& o, bool* linked) {
         *linked = PlantLink(o.Path("tree"), g.Path("up"));
       },
       R"({"dirs":["up\\deeper","data"]})", 1, "not swept up\\deeper: up is a link", {"up"}},
      {"the aside folder is a link", false,
       [](const TempGameFolder& g, const OutsideFolder& o, bool* linked) {
         *linked = PlantLink(o.Path("tree"), g.Path("_removed_by_launcher"));
       },
       R"({"dirs":["data"]})", 0, "nothing moved aside: _removed_by_launcher is a link",
       {"data/unknown.bin"}},
      {"a folder inside the aside folder is a link", false,
       [](const TempGameFolder& g, const OutsideFolder& o, bool* linked) {
         *linked = PlantLink(o.Path("tree"), g.Path("_removed_by_launcher/data"));
       },
       R"({"dirs":["data"]})", 0,
       "could not move away data\\unknown.bin: _removed_by_launcher\\data is a link",
       {"data/unknown.bin"}},
      {"a name that holds \\ and ..", true,
       [](const TempGameFolder& g, const OutsideFolder&, bool* linked) {
         // On POSIX systems a backslash is an ordinary character, so this is one file inside data.
         // Read as separators, the same text would climb out of data and out of the game folder.
         g.Write("data/..\\..\\outside\\victim.txt", "planted");
         *linked = true;
       },
       R"({"dirs":["data"]})", 1,
       "left in place data\\..\\..\\outside\\victim.txt (a name holding a separator)",
       {"data/..\\..\\outside\\victim.txt"}},
      {"a folder named ..\\.", true,
       [](const TempGameFolder& g, const OutsideFolder&, bool* linked) {
         // Makes a single folder whose name holds a backslash. Treated as a path it would mean the
         // parent of data, so the walk must not enter it.
         std::filesystem::create_directories(g.Path("data/..\\."));
         *linked = true;
       },
       R"({"dirs":["data"]})", 1, "left in place data\\..\\. (a name holding a separator)",
       {"data/..\\."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
#ifdef _WIN32
    if (c.posixOnly) continue;
#endif
    TempGameFolder game;
    LogCapture caseLog;
    LauncherPath = GameFolder + u"VorandLauncher.exe";
    // Lies outside the game folder and holds the targets of the links. Its tree has a
    // data/unknown.bin like the game's, so a move through a linked aside folder would hit an
    // existing file and change the snapshot.
    OutsideFolder outside;
    outside.Write("victim.txt", "outside bytes");
    outside.Write("tree/data/unknown.bin", "outside tree");
    outside.Write("tree/victim.txt", "outside tree");
    game.Write("data/unknown.bin", "unknown");
    bool planted = false;
    c.plant(game, outside, &planted);
    // Ends the whole test, not just this case. The first case already plants a link, so a system
    // that can't make one skips before any sweep has run.
    if (!planted) GTEST_SKIP() << "the system makes no symbolic links here";
    // Taken after planting and before the sweep, so a difference can come only from the sweep.
    const auto before = outside.Snapshot();

    EXPECT_EQ(SweepUnknownFiles(Clean(c.clean), ListOfPaths({}).index), c.moved);
    EXPECT_EQ(outside.Snapshot(), before);
    EXPECT_TRUE(Contains(caseLog.Lines(), c.logLine)) << c.logLine;
    for (const std::string& name : c.staying) {
      std::error_code error;
      // Looks at the link itself, not at its target, so the check says whether the link is still
      // in place.
      EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(game.Path(name), error)))
          << name;
    }
  }
}

// A tree deeper than any game's ends the walk at 64 folders below the game
// folder instead of following it down.
TEST_F(SweepTest, TheWalkStopsSixtyFourFoldersDown) {
  std::string deep = "data";
  // The name data is folder 1 and the loop adds 69 more, which makes 70. One-letter names keep
  // this path at 142 characters.
  for (int level = 2; level <= 70; ++level) deep += "/d";
  folder.Write("data/d/shallow.bin", "moved");
  folder.Write(deep + "/deep.bin", "stays");
  // Only shallow.bin, two folders down, is moved. The file at 70 is past the limit and stays, and
  // reaching the limit doesn't undo or stop the rest.
  EXPECT_EQ(SweepUnknownFiles(Clean(R"({"dirs":["data"]})"), ListOfPaths({}).index), 1);
  EXPECT_TRUE(folder.Exists(deep + "/deep.bin"));
  std::string at64 = "data";
  // Adds 63 folders to the first, so the logged path names folder 64, with backslashes as in the
  // other log lines.
  for (int level = 2; level <= 64; ++level) at64 += "\\d";
  EXPECT_TRUE(Contains(log.Lines(), "not swept below " + at64 + ": more than 64 folders deep"));
}

}  // namespace
