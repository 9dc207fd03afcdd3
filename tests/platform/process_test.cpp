// Starting programs: this test program starts itself with a filter that runs
// one of the child "tests" below, which only run when asked for.
#include "platform/process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "common/temp_game_folder.h"
#include "core/process_values.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "common/under_wine.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Children: each does one thing a parent test looks for.
TEST(ProcessChild, DISABLED_WritesMarkerInItsFolder) {
  // The name has no folder, so the file lands in the child's current folder, where the parent
  // tests look for it.
  std::FILE* marker = std::fopen("child-was-here", "wb");
  ASSERT_NE(marker, nullptr);
  std::fclose(marker);
}
// std::exit leaves from inside the test, before gtest can turn the result into its own 0 or 1, so
// 3 reaches the parent.
TEST(ProcessChild, DISABLED_ExitsWithThree) { std::exit(3); }
TEST(ProcessChild, DISABLED_Sleeps) { plat::SleepMs(1500); }
TEST(ProcessChild, DISABLED_WritesItsOwnPathBesideItself) {
  const std::u16string self = plat::ModuleFileName();
  // The + 1 keeps the backslash: C:\a\t.exe gives C:\a\. With no backslash at all, npos + 1 wraps
  // to 0 and the folder is empty.
  const std::u16string folder = self.substr(0, self.find_last_of(u'\\') + 1);
  plat::File out;
  ASSERT_TRUE(out.Open(folder + u"own-path", plat::OpenMode::CreateNew));
  size_t written = 0;
  ASSERT_TRUE(out.Write(self.data(), self.size() * sizeof(char16_t), &written));
}

plat::ProcessStart Child(const char* name) {
  plat::ProcessStart start;
  start.application = plat::ModuleFileName();
  std::u16string filter;
  // Widening unit by unit is right for ASCII only, so the children's names must stay ASCII.
  for (const char* c = name; *c; ++c) filter += static_cast<char16_t>(*c);
  // The quotes keep a path with blanks as one argument. Without the first flag gtest would skip
  // the DISABLED_ test and still end with 0, so a child that did nothing would look like a
  // success.
  start.commandLine = u"\"" + start.application + u"\" --gtest_also_run_disabled_tests" +
                      u" --gtest_filter=ProcessChild." + filter;
  start.hidden = true;
  return start;
}

TEST(Process, ModuleFileNameIsThisProgramWithBackslashes) {
  const std::u16string self = plat::ModuleFileName();
  ASSERT_FALSE(self.empty());
  EXPECT_EQ(self.find(u'/'), std::u16string::npos);
  plat::FileAttributes attributes;
  EXPECT_TRUE(plat::QueryAttributes(self, &attributes));
  EXPECT_FALSE(attributes.directory);
  EXPECT_NE(self.find(u"test_platform"), std::u16string::npos);
}

TEST(Process, ExitCodesOfEndedChildren) {
  struct Case {
    const char* child;
    uint32_t code;
  } cases[] = {{"DISABLED_WritesMarkerInItsFolder", 0}, {"DISABLED_ExitsWithThree", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.child);
    TempGameFolder folder;
    plat::ProcessStart start = Child(c.child);
    start.workingFolder = GameFolder;
    plat::Process process;
    ASSERT_TRUE(process.Start(start));
    ASSERT_TRUE(process.Wait(60000));
    EXPECT_EQ(process.ExitCode(), c.code);
    EXPECT_EQ(process.ExitCode(), c.code);  // asked again after the end
  }
}

TEST(Process, ChildRunsInTheGivenWorkingFolder) {
  TempGameFolder folder;
  plat::ProcessStart start = Child("DISABLED_WritesMarkerInItsFolder");
  start.workingFolder = GameFolder;
  plat::Process process;
  ASSERT_TRUE(process.Start(start));
  ASSERT_TRUE(process.Wait(60000));
  EXPECT_TRUE(folder.Exists("child-was-here"));
}

TEST(Process, WaitTimesOutWhileTheChildRuns) {
  plat::Process process;
  ASSERT_TRUE(process.Start(Child("DISABLED_Sleeps")));
  // 50 ms is far below the child's sleep of 1500 ms, so this wait ends first.
  EXPECT_FALSE(process.Wait(50));
  // 259 is STILL_ACTIVE on Windows, the code read for a process that has not ended.
  EXPECT_EQ(process.ExitCode(), 259u);
  EXPECT_TRUE(process.Wait(60000));
  EXPECT_EQ(process.ExitCode(), 0u);
}

TEST(Process, MissingProgramIsNotStarted) {
  TempGameFolder folder;
  plat::ProcessStart start;
  start.application = GameFolder + u"no-such-program.exe";
  start.commandLine = u"\"" + start.application + u"\"";
  plat::Process process;
  EXPECT_FALSE(process.Start(start));
  // Read before StartDetached below, which can fail with an error of its own.
  EXPECT_NE(plat::LastError(), 0u);
  EXPECT_FALSE(plat::StartDetached(start));
  EXPECT_EQ(process.ExitCode(), 1u);  // nothing to read
}

TEST(Process, DetachedChildRunsOnItsOwn) {
  TempGameFolder folder;
  plat::ProcessStart start = Child("DISABLED_WritesMarkerInItsFolder");
  start.workingFolder = GameFolder;
  ASSERT_TRUE(plat::StartDetached(start));
  // A detached start leaves no Process to wait on, so the marker is polled for: 600 rounds of 100
  // ms, about a minute at most.
  for (int i = 0; i < 600 && !folder.Exists("child-was-here"); ++i) plat::SleepMs(100);
  EXPECT_TRUE(folder.Exists("child-was-here"));
  plat::SleepMs(200);  // let it end before the folder goes
}

// A program in the deepest game folder (259 units with its final "\") has a
// path past 260 units: it is started, in a short current folder, and knows
// its own path in the ordinary form, from which its game folder comes.
TEST(Process, AProgramPastTheOld260UnitLimitStartsAndKnowsItsPath) {
  TempGameFolder folder;
  std::filesystem::path deep = folder.Path("");
  std::u16string deepText = TempGameFolder::ToGamePath(deep);
  // Each round adds up to 16 units, the 15 of the name and a separator. From a start below 219 the
  // loop stops between 219 and 234, which leaves 39 to 24 letters for the last name. One long name
  // would not do, as file systems commonly allow 255 units per name.
  while (deepText.size() + 40 < 259) {
    deep /= "a deeper folder";
    deepText = TempGameFolder::ToGamePath(deep);
  }
  deep /= std::string(258 - deepText.size(), 'd');
  ASSERT_TRUE(std::filesystem::create_directories(deep));
  const std::u16string program = TempGameFolder::ToGamePath(deep) + u"\\test_platform.exe";
  ASSERT_GT(program.size(), 260u);
  ASSERT_TRUE(plat::CopyFileReplace(plat::ModuleFileName(), program));
  std::filesystem::permissions(deep / "test_platform.exe", std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add);
  plat::ProcessStart start = Child("DISABLED_WritesItsOwnPathBesideItself");
  start.application = program;
  // The first quote followed by a blank is the one that closes the old path, so the cut keeps that
  // quote and the arguments and only the path is exchanged.
  start.commandLine = u"\"" + program + start.commandLine.substr(start.commandLine.find(u"\" "));
  start.workingFolder = plat::SystemDirectory();
  plat::Process process;
  const bool started = process.Start(start);
  if (!started && UnderWine()) GTEST_SKIP() << "Wine starts no program of 260 units or more";
  ASSERT_TRUE(started) << plat::LastError();
  ASSERT_TRUE(process.Wait(60000));
  EXPECT_EQ(process.ExitCode(), 0u);
  plat::File written;
  ASSERT_TRUE(written.Open(TempGameFolder::ToGamePath(deep) + u"\\own-path",
                           plat::OpenMode::ReadShared));
  std::u16string told(program.size() + 8, u'\0');
  const int64_t got = written.Read(told.data(), told.size() * sizeof(char16_t));
  ASSERT_GE(got, 0);
  told.resize(static_cast<size_t>(got) / sizeof(char16_t));
  EXPECT_EQ(told, program);
}

}  // namespace
