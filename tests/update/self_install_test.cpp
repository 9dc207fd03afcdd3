#include "update/run/self_install.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/text.h"
#include "common/temp_game_folder.h"
#include "common/under_wine.h"
#include "core/process_values.h"

namespace {

// Only a whole last name counts, whatever its case: VORAND is kept as spelled, while "Vorand
// Online" gets a folder inside it. A closing backslash is dropped, and a drive root gains no
// second one.
TEST(SelfInstall, TheChosenFolderGetsAVorandFolderUnlessItIsOne) {
  const struct {
    const char16_t* chosen;
    const char16_t* folder;
  } cases[] = {
      {u"D:\\Games", u"D:\\Games\\Vorand"},
      {u"D:\\Games\\", u"D:\\Games\\Vorand"},
      {u"D:\\", u"D:\\Vorand"},
      {u"D:\\Games\\Vorand", u"D:\\Games\\Vorand"},
      {u"D:\\Games\\VORAND\\", u"D:\\Games\\VORAND"},
      {u"D:\\Games\\Vorand Online", u"D:\\Games\\Vorand Online\\Vorand"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WideToUtf8(InstallFolderFor(c.chosen)), WideToUtf8(c.folder)) << WideToUtf8(c.chosen);
  }
}

class SelfInstallRun : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = LauncherPath;
    folder_.Write("VorandLauncher.exe", "the launcher");
    folder_.Write("launcher.cfg", "patch=http://127.0.0.1:9\n");
    LauncherPath = GameFolder + u"VorandLauncher.exe";
  }
  void TearDown() override { LauncherPath = saved_; }

  TempGameFolder folder_;
  std::u16string saved_;
};

TEST_F(SelfInstallRun, AFolderTheLauncherRefusesGetsNothingAndIsNotKeptWhenMade) {
  // A folder made inside a protected one is refused too: the Windows or the
  // system folder holds it.
#ifdef _WIN32
  wchar_t windows[MAX_PATH];
  GetWindowsDirectoryW(windows, MAX_PATH);
  const std::u16string refusedParent(reinterpret_cast<const char16_t*>(windows));
  const std::u16string target = refusedParent;
#else
  const std::u16string target = u"/";
#endif
  std::u16string reason;
  EXPECT_FALSE(InstallLauncherInto(target, &reason));
  EXPECT_NE(WideToUtf8(reason).find("would not take it over"), std::string::npos)
      << WideToUtf8(reason);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(WideToUtf8(target)) /
                                       "VorandLauncher.exe"));
}

TEST_F(SelfInstallRun, TheLauncherAndItsSettingsGoIntoTheNewFolderMadeOnTheWay) {
  if (UnderWine()) GTEST_SKIP() << "the copy is started: a Windows program of its own";
  // Natively the "launcher" is a program that ends at once.
  LauncherPath = u"/bin/true";
  // Neither folder exists yet, so the install has to make both levels.
  const std::u16string target = GameFolder + u"deeper\\Vorand";
  std::u16string reason;
  ASSERT_TRUE(InstallLauncherInto(target, &reason)) << WideToUtf8(reason);
  // The copy keeps the program's own file name, here "true". The settings come from the game
  // folder, as launcher.cfg was written there and not beside /bin/true.
  EXPECT_TRUE(folder_.Exists("deeper/Vorand/true"));
  EXPECT_EQ(folder_.Read("deeper/Vorand/launcher.cfg"), "patch=http://127.0.0.1:9\n");
}

}  // namespace
