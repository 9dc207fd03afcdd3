#include "update/folder_rights.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/temp_game_folder.h"
#include "core/process_values.h"

#ifdef _WIN32
#include <windows.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "platform/win32/folder_acl.h"
#else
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

#ifdef _WIN32
// An access list from its text form; the descriptor owns it.
struct ParsedAcl {
  explicit ParsedAcl(const wchar_t* sddl) {
    EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1,
                                                                      &descriptor, nullptr))
        << sddl;
    BOOL present = FALSE, defaulted = FALSE;
    if (descriptor) GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted);
    if (!present) acl = nullptr;
  }
  ~ParsedAcl() { LocalFree(descriptor); }
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PACL acl = nullptr;
};

// The text form of a list set as protected.
std::wstring ProtectedText(ACL* acl) {
  SECURITY_DESCRIPTOR descriptor;
  InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE);
  SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
  wchar_t* text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(&descriptor, SDDL_REVISION_1,
                                                            DACL_SECURITY_INFORMATION, &text,
                                                            nullptr)) {
    return L"";
  }
  std::wstring result = text;
  LocalFree(text);
  return result;
}

TEST(FolderRightsTest, WriteAccessOfOrdinaryUsersIsFoundInheritedOrNot) {
  struct Case {
    const wchar_t* sddl;
    bool open;
  } cases[] = {
      {L"D:(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)(A;OICI;0x1200a9;;;AU)", false},
      {L"D:(A;OICIID;0x1301bf;;;AU)", true},    // inherited modify
      {L"D:(A;CIIOID;0x6;;;BU)", true},         // adding files and folders below, as C:\ gives
      {L"D:(A;;GW;;;BU)", true},                // generic write
      {L"D:(A;OICI;0x100;;;AU)", true},         // attributes only
      {L"D:(D;OICI;FA;;;BU)(D;OICI;FA;;;AU)", false},
      {L"D:(A;OICI;FA;;;BA)(A;OICI;FA;;;S-1-5-21-1-2-3-1001)", false},
  };
  for (const Case& c : cases) {
    ParsedAcl parsed(c.sddl);
    EXPECT_EQ(AclLetsOrdinaryUsersWrite(parsed.acl), c.open) << c.sddl;
  }
  EXPECT_TRUE(AclLetsOrdinaryUsersWrite(nullptr));  // no list at all: everyone may
}

// A folder made under C:\ by a user inherits modify for Authenticated Users
// and adding files for Users: the protected list keeps every other entry as
// the folder's own (denying ones first) and leaves both groups read and run.
TEST(FolderRightsTest, ProtectedListKeepsOthersAndLeavesOrdinaryUsersReadAndRun) {
  ParsedAcl inherited(
      L"D:(A;OICIID;FA;;;BA)(A;OICIID;FA;;;SY)(A;OICIIOID;GA;;;CO)(A;OICIID;0x1200a9;;;BU)"
      L"(A;CIID;0x6;;;BU)(A;OICIID;0x1301bf;;;AU)(D;OICIID;WD;;;S-1-5-21-1-2-3-1001)");
  ASSERT_TRUE(AclLetsOrdinaryUsersWrite(inherited.acl));
  std::vector<uint8_t> acl;
  ASSERT_TRUE(ProtectedGameFolderAcl(inherited.acl, &acl));
  ACL* result = reinterpret_cast<ACL*>(acl.data());
  EXPECT_FALSE(AclLetsOrdinaryUsersWrite(result));
  EXPECT_EQ(ProtectedText(result),
            L"D:P(D;OICI;WD;;;S-1-5-21-1-2-3-1001)(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)"
            L"(A;OICIIO;GA;;;CO)(A;OICI;0x1200a9;;;BU)(A;OICI;0x1200a9;;;AU)");
}

// Wine's icacls changes nothing and reports success, and Wine derives a
// folder's list from its POSIX mode, with no entry for either group: the
// change runs through and the list read afterwards is closed.
TEST(FolderRightsTest, TheChangeSucceedsOnlyWhenTheListReadAfterwardsIsClosed) {
  TempGameFolder folder;
  folder.Write("data/a.bin", "a");
  EXPECT_TRUE(FixFolderRights());
  bool open = true;
  ASSERT_TRUE(ReadFolderAcl(RightsTargetFolder(), &open));
  EXPECT_FALSE(open);
}
#endif

}  // namespace
