// The launcher's own state, its temporaries, parts and records can be opened
// by no one but the administrators from the moment they are made; a part
// becomes a file everyone reads only as it is moved into place. Natively the
// modes show it. Wine keeps no lists: on Windows the list the files are made
// with is checked as it is built.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "common/temp_game_folder.h"
#include "core/process_values.h"
#include "download_support.h"
#include "update/check/hash_cache.h"
#include "update/list/game_paths.h"
#include "update/list/rollback_guard.h"
#include "update/parts/part_content.h"
#include "update/parts/part_writer.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/win32/private_security.h"
#else
#include <sys/stat.h>
#endif

namespace {

#ifndef _WIN32
unsigned ModeOf(const TempGameFolder& game, const std::string& name) {
  struct stat st;
  return ::lstat(game.Path(name).c_str(), &st) == 0 ? st.st_mode & 07777 : 01000;
}

TEST(PrivateState, TheLaunchersOwnFilesAreOpenToItsOwnerAloneAndAPlacedPartToAll) {
  TempGameFolder game;
  HashCache.clear();
  HashCache.Set(u"vorand.bin", "1:2", std::string(64, 'a'));
  SaveHashCache();
  ASSERT_TRUE(SaveCreatedFloor(1700000000));

  // Large enough for the part to get its content's record when it is begun.
  const std::string content(kRecordedPartSize, 'x');
  const ManifestEntry entry = EntryFor("data/a.bin", content);
  std::atomic<int64_t> shared{0};
  PartWriter writer(entry, GameFilePath("data/a.bin"), shared);
  game.Write("data/.keep", "");
  ASSERT_TRUE(writer.BeginFresh());
  ASSERT_TRUE(writer.Write(reinterpret_cast<const uint8_t*>(content.data()), content.size()));
  const struct {
    const char* name;
    unsigned mode;
  } made[] = {
      {"launcher.cache", 0600},
      {"launcher.created", 0600},
      {"data/a.bin.launcher-part", 0600},
      {"data/a.bin.launcher-part.sha256", 0600},
  };
  for (const auto& file : made) EXPECT_EQ(ModeOf(game, file.name), file.mode) << file.name;

  ASSERT_EQ(writer.Commit(u"wrong").end, PartEnd::Placed);
  EXPECT_EQ(ModeOf(game, "data/a.bin"), 0644u);
  EXPECT_EQ(game.Read("data/a.bin"), content);
  HashCache.clear();
}
#else
// SYSTEM and the Administrators, the launcher's own account only when given,
// and nothing inherited: no entry for Users, Everyone or anyone else.
TEST(PrivateState, TheListOfTheLaunchersOwnFilesLetsInTheAdministratorsAlone) {
  BYTE system[SECURITY_MAX_SID_SIZE], administrators[SECURITY_MAX_SID_SIZE],
      user[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof system;
  ASSERT_TRUE(CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &size));
  size = sizeof administrators;
  ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size));
  size = sizeof user;
  ASSERT_TRUE(CreateWellKnownSid(WinBuiltinUsersSid, nullptr, user, &size));  // any other SID
  for (const SID* own : {static_cast<const SID*>(nullptr), reinterpret_cast<const SID*>(user)}) {
    std::vector<uint8_t> acl;
    ASSERT_TRUE(plat::win32::PrivateFileAcl(own, &acl));
    ACL* list = reinterpret_cast<ACL*>(acl.data());
    std::vector<const void*> expected = {system, administrators};
    if (own) expected.push_back(own);
    ASSERT_EQ(list->AceCount, expected.size());
    for (DWORD i = 0; i < list->AceCount; ++i) {
      void* entry = nullptr;
      ASSERT_TRUE(GetAce(list, i, &entry));
      const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
      EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
      EXPECT_EQ(allowed->Header.AceFlags, 0);  // neither inherited nor handed down
      EXPECT_EQ(allowed->Mask, static_cast<DWORD>(FILE_ALL_ACCESS));
      EXPECT_TRUE(EqualSid(const_cast<DWORD*>(&allowed->SidStart), const_cast<void*>(expected[i])));
    }
  }
  SECURITY_ATTRIBUTES* attributes = plat::win32::PrivateFileSecurity();
  ASSERT_NE(attributes, nullptr);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(attributes->lpSecurityDescriptor, &control, &revision));
  EXPECT_TRUE(control & SE_DACL_PROTECTED);
  EXPECT_FALSE(attributes->bInheritHandle);
}
#endif

}  // namespace
