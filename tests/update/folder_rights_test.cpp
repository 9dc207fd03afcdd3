#include "update/folder_rights.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/temp_game_folder.h"
#include "core/process_values.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

TEST(FolderRightsTest, TargetFolderLosesEveryTrailingSeparator) {
  struct Case {
    const char16_t* gameFolder;
    const char16_t* target;
  } cases[] = {{u"C:\\Games\\Vorand\\", u"C:\\Games\\Vorand"},
               {u"C:\\Games\\Vorand\\/\\", u"C:\\Games\\Vorand"},
               {u"\\", u""},
               {u"", u""}};
  const std::u16string saved = GameFolder;
  for (const Case& c : cases) {
    GameFolder = c.gameFolder;
    EXPECT_EQ(RightsTargetFolder(), c.target);
  }
  GameFolder = saved;
}

TEST(FolderRightsTest, IcaclsCommandQuotesToolAndFolder) {
  EXPECT_EQ(IcaclsCommandLine(u"C:\\Windows\\system32\\icacls.exe", u"C:\\Program Files\\Vorand"),
            u"\"C:\\Windows\\system32\\icacls.exe\" \"C:\\Program Files\\Vorand\" "
            u"/remove:g *S-1-5-32-545 *S-1-5-11 /T /C /Q");
}

TEST(FolderRightsTest, NoGameFolderIsAFailure) {
  const std::u16string saved = GameFolder;
  GameFolder = u"\\";
  EXPECT_FALSE(FixFolderRights());
  GameFolder = saved;
}

#ifndef _WIN32
mode_t ModeOf(const std::filesystem::path& path) {
  struct stat info;
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(FolderRightsTest, GroupAndOtherWriteIsTakenBelowTheFolderWithoutFollowingLinks) {
  TempGameFolder folder;
  TempGameFolder outside;  // the game folder of no one; only its file matters
  const std::u16string gameFolder = TempGameFolder::ToGamePath(folder.Path("")) ;
  GameFolder = gameFolder;  // the outer folder again (outside set it last)
  outside.Write("victim.bin", "x");
  chmod(outside.Path("victim.bin").c_str(), 0666);
  folder.Write("data/a.bin", "a");
  chmod(folder.Path("data/a.bin").c_str(), 0666);
  chmod(folder.Path("data").c_str(), 0777);
  chmod(folder.Path("").c_str(), 0775);
  std::filesystem::create_symlink(outside.Path("victim.bin"), folder.Path("data/link"));

  EXPECT_TRUE(FixFolderRights());
  EXPECT_EQ(ModeOf(folder.Path("data/a.bin")), 0644u);
  EXPECT_EQ(ModeOf(folder.Path("data")), 0755u);
  EXPECT_EQ(ModeOf(folder.Path("")), 0755u);
  EXPECT_EQ(ModeOf(outside.Path("victim.bin")), 0666u);
}
#endif

}  // namespace
