/*
 * Checks the change that takes the game folder and everything below it away from ordinary users,
 * and the look that later decides whether that state still holds. Neither FixFolderRights nor
 * FolderRightsHeld is given a path: both work on the global GameFolder, so the order in which
 * temporary folders are made matters. Two tests run everywhere. The POSIX ones plant real owners,
 * modes, access lists and links and therefore need root. The Windows ones compare access lists in
 * their text form, and two of them also run the change on real folders.
 */
#include "update/guard/folder_rights.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "common/temp_game_folder.h"
#include "core/process_values.h"

#ifdef _WIN32
#include <windows.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "update/win32/folder_acl.h"
#else
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

namespace {

// Both kinds of separator go, however many there are: the second case loses three characters. A
// folder made of separators alone becomes empty, which the next test relies on as having no
// folder.
TEST(FolderRightsTest, TargetFolderLosesEveryTrailingSeparator) {
  struct Case {
    const char16_t* gameFolder;
    const char16_t* target;
  } cases[] = {{u"C:\\Games\\Vorand\\", u"C:\\Games\\Vorand"},
               {u"C:\\Games\\Vorand\\/\\", u"C:\\Games\\Vorand"},
               {u"\\", u""},
               {u"", u""}};
  // GameFolder is shared by the whole test program and must be put back. The checks in the loop
  // are EXPECTs, so a failing case still reaches the line that does it.
  const std::u16string saved = GameFolder;
  for (const Case& c : cases) {
    GameFolder = c.gameFolder;
    EXPECT_EQ(RightsTargetFolder(), c.target);
  }
  GameFolder = saved;
}

TEST(FolderRightsTest, NoGameFolderIsAFailure) {
  const std::u16string saved = GameFolder;
  // A lone backslash is stripped to an empty target, and the change must then fail rather than
  // start at the root of a drive.
  GameFolder.assign(1, u'\\');
  EXPECT_EQ(FixFolderRights().outcome, RightsOutcome::Failed);
  EXPECT_FALSE(FolderRightsHeld());
  GameFolder = saved;
}

#ifndef _WIN32
struct Item {
  mode_t mode;  // type and permission bits
  uid_t uid;
  gid_t gid;
};

// lstat describes a link itself, not what it points to. The mask keeps the type and all twelve
// permission bits, so a set-id or sticky bit left behind shows up in the comparisons.
Item ItemAt(const std::filesystem::path& path) {
  struct stat info;
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return {info.st_mode & (S_IFMT | 07777), info.st_uid, info.st_gid};
}

void SetItem(const std::filesystem::path& path, mode_t mode, uid_t uid, gid_t gid) {
  // The owner goes first because Linux clears the set-id bits of an executable file when its owner
  // changes; the other way round, a planted 04777 would end up as 0777.
  ASSERT_EQ(lchown(path.c_str(), uid, gid), 0) << path;
  // chmod follows links, so on a link it would change the target's mode. For links the mode
  // argument is therefore not used.
  if (!S_ISLNK(ItemAt(path).mode)) {
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
  }
}

// A POSIX access list granting one user everything (the binary form the
// kernel keeps in the extended attribute).
std::string ListGranting(uint32_t uid) {
  // Each entry takes 2 + 2 + 4 = 8 bytes without padding, so the array can be copied as it lies in
  // memory: 4 bytes of version and five entries make 44. Only the second entry names a user; the
  // others carry ~0u where an id would stand.
  struct Entry {
    uint16_t tag, perm;
    uint32_t id;
  } entries[] = {{0x01, 7, ~0u}, {0x02, 7, uid}, {0x04, 5, ~0u}, {0x10, 7, ~0u}, {0x20, 5, ~0u}};
  std::string value(4, '\0');
  value[0] = 2;  // version
  value.append(reinterpret_cast<const char*>(entries), sizeof entries);
  return value;
}

bool HasXattr(const std::filesystem::path& path, const char* name) {
  // With a size of 0 getxattr only reports the length, so an attribute that is there but empty
  // counts as present. It fails when there is none.
  return getxattr(path.c_str(), name, nullptr, 0) >= 0;
}

// Stands for the ordinary user in these tests; what matters is that it isn't 0, the owner and
// group the change sets.
constexpr uid_t kUser = 65534;
// The list a folder hands to whatever is created in it later. It doesn't show in the folder's mode
// bits, so the tests look for it separately.
const char kDefaultList[] = "system.posix_acl_default";

class FolderRightsPosixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "owners can be changed by root only";
  }
  // Members are made in the order of their declaration. Swapped, GameFolder would name the folder
  // that is meant to stay untouched, and the change would run on that.
  TempGameFolder outside;  // beside the game folder; the game folder is made last
  TempGameFolder folder;
};

// Every item below the game folder as a user made it, and what the change
// leaves: root's own, mode & 0755, no access lists; links are left pointing
// where they did and nothing outside changes.
TEST_F(FolderRightsPosixTest, EverythingBelowBecomesRootsAndClosedWithoutFollowingLinks) {
  outside.Write("victim.bin", "x");
  outside.Write("tree/inner.bin", "y");
  // The items outside are the user's and wide open, so a change that followed a link would show up
  // in their mode or owner.
  SetItem(outside.Path("victim.bin"), 0666, kUser, kUser);
  SetItem(outside.Path("tree"), 0777, kUser, kUser);
  SetItem(outside.Path("tree/inner.bin"), 04777, kUser, kUser);
  folder.Write("vorand.bin", "client");
  folder.Write("data/a.bin", "a");
  folder.Write("data/deep/b.bin", "b");
  folder.Write("setid.bin", "s");
  folder.Write("private.cfg", "p");
  ASSERT_EQ(mkfifo(folder.Path("data/pipe").c_str(), 0666), 0);
  std::filesystem::create_symlink(outside.Path("victim.bin"), folder.Path("data/link"));
  std::filesystem::create_symlink(outside.Path("tree"), folder.Path("data/tree"));
  std::filesystem::create_directory(folder.Path("made-by-user"));
  const std::string list = ListGranting(kUser);
  // A default list on a folder whose mode is already closed: the mode alone would give no reason
  // to touch it, so the list has to be found on its own.
  ASSERT_EQ(setxattr(folder.Path("made-by-user").c_str(), kDefaultList, list.data(), list.size(), 0),
            0);

  // Bits are only taken away, never added: 0664 & 0755 is 0644, 06755 & 0755 is 0755, and 0600
  // stays 0600. A link keeps its 0777 but still gets root as its owner and group.
  struct Case {
    const char* path;
    mode_t before;
    gid_t group;
    mode_t after;
  } cases[] = {
      {"", S_IFDIR | 0777, kUser, S_IFDIR | 0755},
      {"vorand.bin", S_IFREG | 0666, kUser, S_IFREG | 0644},
      {"data", S_IFDIR | 01777, 0, S_IFDIR | 0755},
      {"data/a.bin", S_IFREG | 0664, kUser, S_IFREG | 0644},
      {"data/deep", S_IFDIR | 02775, kUser, S_IFDIR | 0755},
      {"data/deep/b.bin", S_IFREG | 0777, kUser, S_IFREG | 0755},
      {"setid.bin", S_IFREG | 06755, kUser, S_IFREG | 0755},
      {"private.cfg", S_IFREG | 0600, kUser, S_IFREG | 0600},
      {"data/pipe", S_IFIFO | 0666, kUser, S_IFIFO | 0644},
      {"made-by-user", S_IFDIR | 0700, kUser, S_IFDIR | 0700},
      {"data/link", S_IFLNK | 0777, kUser, S_IFLNK | 0777},
      {"data/tree", S_IFLNK | 0777, kUser, S_IFLNK | 0777},
  };
  // The table's modes include the type for the later comparison; chmod takes only the permission
  // bits, hence the mask.
  for (const Case& c : cases) SetItem(folder.Path(c.path), c.before & 07777, kUser, c.group);

  const RightsChange change = FixFolderRights();
  EXPECT_EQ(change.outcome, RightsOutcome::Changed);
  EXPECT_EQ(change.sharedFiles, 0);
  for (const Case& c : cases) {
    const Item after = ItemAt(folder.Path(c.path));
    EXPECT_EQ(after.mode, c.after) << c.path;
    EXPECT_EQ(after.uid, 0u) << c.path;
    EXPECT_EQ(after.gid, 0u) << c.path;
  }
  // Had the list stayed, files made here later would again grant the user everything.
  EXPECT_FALSE(HasXattr(folder.Path("made-by-user"), kDefaultList));
  EXPECT_EQ(std::filesystem::read_symlink(folder.Path("data/link")), outside.Path("victim.bin"));
  struct Outside {
    const char* path;
    mode_t mode;
  } untouched[] = {{"victim.bin", S_IFREG | 0666},
                   {"tree", S_IFDIR | 0777},
                   {"tree/inner.bin", S_IFREG | 04777}};
  for (const Outside& o : untouched) {
    const Item item = ItemAt(outside.Path(o.path));
    EXPECT_EQ(item.mode, o.mode) << o.path;
    EXPECT_EQ(item.uid, kUser) << o.path;
  }
  // The look must accept what the change leaves, or a folder just taken would be taken again on
  // each run.
  EXPECT_TRUE(FolderRightsHeld());
}

// A file with a second name may be reached from outside the folder: it is left
// as it is, so the change fails (and says why) until the name is gone.
TEST_F(FolderRightsPosixTest, AFileWithASecondNameIsLeftAndTheChangeFails) {
  outside.Write("shared.bin", "s");
  SetItem(outside.Path("shared.bin"), 0666, kUser, kUser);
  folder.Write("data/a.bin", "a");
  // Both names lead to the same file, so changing the rights through data/twin.bin would change
  // shared.bin outside the game folder as well.
  std::filesystem::create_hard_link(outside.Path("shared.bin"), folder.Path("data/twin.bin"));

  const RightsChange change = FixFolderRights();
  EXPECT_EQ(change.outcome, RightsOutcome::Failed);
  EXPECT_EQ(change.sharedFiles, 1);
  // The name is given relative to the game folder and with backslashes on this platform too.
  EXPECT_EQ(change.firstShared, u"data\\twin.bin");
  const Item item = ItemAt(outside.Path("shared.bin"));
  EXPECT_EQ(item.mode, S_IFREG | 0666u);
  EXPECT_EQ(item.uid, kUser);

  LogCapture log;
  // The answer is false both when the change fails, as here, and when there was nothing to do, as
  // further down. RightsHeldThisRun tells the two apart.
  EXPECT_FALSE(FixFolderRightsOnce());
  EXPECT_FALSE(RightsHeldThisRun());
  EXPECT_EQ(log.Lines(),
            (std::vector<std::string>{
                "game folder rights: files with more than one name left as they are (another "
                "name may be outside the game folder): 1, the first data\\twin.bin",
                "game folder rights: could not change them (not administrator?)"}));
  EXPECT_FALSE(folder.Exists("vorand-rights.ok"));

  // The run adopts the folder; the marker waits for its check to pass.
  std::filesystem::remove(folder.Path("data/twin.bin"));
  EXPECT_TRUE(FixFolderRightsOnce());
  EXPECT_TRUE(RightsHeldThisRun());
  // Taking the folder writes no marker yet; only MarkFolderAdopted below does, so a run that stops
  // in between starts over the next time.
  EXPECT_FALSE(folder.Exists("vorand-rights.ok"));
  MarkFolderAdopted();
  // Marker and folder agree now, so nothing is changed and the answer is false, while the rights
  // still count as held.
  EXPECT_FALSE(FixFolderRightsOnce());
  EXPECT_TRUE(RightsHeldThisRun());
  // A folder handed back to the user makes the marker worthless.
  SetItem(folder.Path(""), 0755, kUser, 0);
  // The marker is still there, but the folder's owner is the user again, so the look overrules it
  // and the change runs a second time.
  EXPECT_TRUE(FixFolderRightsOnce());
  // The capture holds the lines of all four runs in order: two from the failure, one from the
  // first change, none from the run that found everything in place, and two from the last, which
  // doubts the marker and then changes the folder.
  EXPECT_EQ(log.Lines(),
            (std::vector<std::string>{
                "game folder rights: files with more than one name left as they are (another "
                "name may be outside the game folder): 1, the first data\\twin.bin",
                "game folder rights: could not change them (not administrator?)",
                "game folder rights: every-user write access removed",
                "game folder rights: vorand-rights.ok is there, but ordinary users may still "
                "write the folder",
                "game folder rights: every-user write access removed"}));
  EXPECT_EQ(ItemAt(folder.Path("")).uid, 0u);
}

// Once the folder itself was taken nothing made before may be resumed: every
// temporary file goes, the launcher's own without a line, another user's
// named; folders and links at such names are left to the adoption.
TEST_F(FolderRightsPosixTest, OnceTheFolderIsTakenEveryTemporaryGoes) {
  // The test runs as root, so files it writes count as the launcher's own until SetItem gives one
  // to the user.
  folder.Write("data/a.bin.launcher-part", "own part");
  folder.Write("data/a.bin.launcher-part.sha256", "own record");
  folder.Write("launcher.cache.tmp", "own");
  folder.Write("data/b.bin.launcher-part", "user's part");
  SetItem(folder.Path("data/b.bin.launcher-part"), 0666, kUser, kUser);
  folder.Write("data/a.bin", "listed");
  // A folder with the name of a temporary: the name alone must not get it deleted, or whatever it
  // holds would go with it.
  std::filesystem::create_directories(folder.Path("data/c.bin.launcher-part"));

  const RightsChange change = FixFolderRights();
  EXPECT_EQ(change.outcome, RightsOutcome::Changed);
  // Four files go, but only the one that belonged to the user is reported. The ASSERT also keeps
  // the index on the next line within the list.
  ASSERT_EQ(change.removedTemporaries.size(), 1u);
  EXPECT_EQ(change.removedTemporaries[0].relative, u"data\\b.bin.launcher-part");
  for (const char* gone : {"data/a.bin.launcher-part", "data/a.bin.launcher-part.sha256",
                           "launcher.cache.tmp", "data/b.bin.launcher-part"}) {
    EXPECT_FALSE(folder.Exists(gone)) << gone;
  }
  EXPECT_EQ(folder.Read("data/a.bin"), "listed");
  EXPECT_TRUE(folder.Exists("data/c.bin.launcher-part"));
}

// The marker is believed only while the folder itself is exactly as the
// change leaves it.
TEST_F(FolderRightsPosixTest, TheFolderIsBelievedOnlyWhenRootsAndClosed) {
  // The modes believed are those the change would leave alone: 0755 and 0700 are unchanged by &
  // 0755, while 0775, 0757, 02755 and 01755 would each lose a bit. A foreign owner, a foreign
  // group or a default list is enough to refuse a folder whose mode is right.
  struct Case {
    mode_t mode;
    uid_t uid;
    gid_t gid;
    bool defaultList;
    bool believed;
  } cases[] = {
      {0755, 0, 0, false, true},     {0700, 0, 0, false, true},
      {0775, 0, 0, false, false},    {0757, 0, 0, false, false},
      {0755, kUser, 0, false, false}, {0755, 0, kUser, false, false},
      {02755, 0, 0, false, false},   {01755, 0, 0, false, false},
      {0755, 0, 0, true, false},
  };
  const std::string list = ListGranting(kUser);
  for (const Case& c : cases) {
    SetItem(folder.Path(""), c.mode, c.uid, c.gid);
    // All cases share one folder, so each starts by dropping a default list. The result isn't
    // looked at because usually there is none to drop.
    removexattr(folder.Path("").c_str(), kDefaultList);
    if (c.defaultList) {
      ASSERT_EQ(setxattr(folder.Path("").c_str(), kDefaultList, list.data(), list.size(), 0), 0);
    }
    EXPECT_EQ(FolderRightsHeld(), c.believed) << std::oct << c.mode << " " << c.uid << ":" << c.gid;
  }
}

// Every item below counts as much as the folder itself: what a launcher with
// a loose umask made, or an item handed back to a user, makes the marker
// worthless. Links are looked at, never followed.
TEST_F(FolderRightsPosixTest, EveryItemBelowCountsAndLinksAreNotFollowed) {
  outside.Write("open.bin", "o");
  SetItem(outside.Path("open.bin"), 0666, kUser, kUser);
  // Each case plants a single deviation in a tree that was just found in order. For links it is
  // the owner that counts: root's link to a file open to all is believed, the user's link to the
  // same file is not.
  struct Case {
    const char* what;
    std::function<void()> plant;
    bool believed;
  } cases[] = {
      {"a tree as the change leaves it", [] {}, true},
      {"a file writable by others, deep",
       [&] { SetItem(folder.Path("data/deep/b.bin"), 0666, 0, 0); }, false},
      {"a file writable by the group", [&] { SetItem(folder.Path("vorand.bin"), 0664, 0, 0); },
       false},
      {"a folder writable by all", [&] { SetItem(folder.Path("data/deep"), 0777, 0, 0); }, false},
      {"a user's file", [&] { SetItem(folder.Path("data/a.bin"), 0644, kUser, 0); }, false},
      {"a file of the user's group", [&] { SetItem(folder.Path("data/a.bin"), 0644, 0, kUser); },
       false},
      {"a set-user-id program", [&] { SetItem(folder.Path("vorand.bin"), 04755, 0, 0); }, false},
      {"an access list on a file",
       [&] {
         const std::string list = ListGranting(kUser);
         // With an access list the group bits of the mode show the list's mask, so this file also
         // reads as writable by its group.
         setxattr(folder.Path("data/a.bin").c_str(), "system.posix_acl_access", list.data(),
                  list.size(), 0);
       },
       false},
      {"a default list on a folder",
       [&] {
         const std::string list = ListGranting(kUser);
         setxattr(folder.Path("data").c_str(), kDefaultList, list.data(), list.size(), 0);
       },
       false},
      {"a second name", [&] {
         std::filesystem::create_hard_link(folder.Path("vorand.bin"), folder.Path("twin.bin"));
       },
       false},
      {"root's link to a file open to all",
       [&] {
         std::filesystem::create_symlink(outside.Path("open.bin"), folder.Path("data/link"));
         // The mode of 0 has no effect, as SetItem skips chmod for links; the call is here for the
         // owner.
         SetItem(folder.Path("data/link"), 0, 0, 0);
       },
       true},
      {"a user's link", [&] {
         std::filesystem::create_symlink(outside.Path("open.bin"), folder.Path("data/link"));
         SetItem(folder.Path("data/link"), 0, kUser, kUser);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removing data takes the planted links and lists with it, and remove_all deletes a link
    // without entering its target. The second name lies beside data and has to go separately, or
    // vorand.bin would still have two names in the cases that follow.
    std::filesystem::remove_all(folder.Path("data"));
    std::filesystem::remove(folder.Path("twin.bin"));
    folder.Write("vorand.bin", "client");
    folder.Write("data/a.bin", "a");
    folder.Write("data/deep/b.bin", "b");
    // Owners and modes are set outright, so the tree doesn't depend on the umask the tests run
    // under or on what the case before did to vorand.bin.
    for (const char* path : {"", "data", "data/deep"}) SetItem(folder.Path(path), 0755, 0, 0);
    for (const char* path : {"vorand.bin", "data/a.bin", "data/deep/b.bin"})
      SetItem(folder.Path(path), 0644, 0, 0);
    removexattr(folder.Path("vorand.bin").c_str(), "system.posix_acl_access");
    // The tree must be believed before anything is planted; otherwise a refusal afterwards would
    // prove nothing about the plant.
    ASSERT_TRUE(FolderRightsHeld());
    c.plant();
    EXPECT_EQ(FolderRightsHeld(), c.believed);
  }
  // Looking must not change anything either: the file behind the links is as open as before.
  EXPECT_EQ(ItemAt(outside.Path("open.bin")).mode, S_IFREG | 0666u);
}
#endif

#ifdef _WIN32
// A security descriptor from its text form.
struct Parsed {
  // The list points into the descriptor's memory, so acl may be used only as long as this object
  // lives.
  explicit Parsed(const wchar_t* sddl) {
    EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1,
                                                                      &descriptor, nullptr))
        << sddl;
    BOOL present = FALSE, defaulted = FALSE;
    if (descriptor) GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted);
    // The list is null both when the descriptor has none and for NO_ACCESS_CONTROL, which Windows
    // treats as full access for everyone. The cases named "no list at all" rest on this.
    if (!present) acl = nullptr;
  }
  ~Parsed() { LocalFree(descriptor); }
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PACL acl = nullptr;
};

// The text form of a list with the given control bits.
std::wstring AclText(ACL* acl, SECURITY_DESCRIPTOR_CONTROL control) {
  // The descriptor on the stack only points to the caller's list, so the text is the one thing to
  // free here.
  SECURITY_DESCRIPTOR descriptor;
  InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE);
  // The same value serves as the mask and as the bits, so just these bits are set and the others
  // stay. In the text SE_DACL_PROTECTED shows as P and SE_DACL_AUTO_INHERITED as AI.
  SetSecurityDescriptorControl(&descriptor, control, control);
  wchar_t* text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(&descriptor, SDDL_REVISION_1,
                                                            DACL_SECURITY_INFORMATION, &text,
                                                            nullptr)) {
    // A failure gives an empty text, which equals none of the expected ones, so the comparison
    // fails and not the helper.
    return L"";
  }
  std::wstring result = text;
  LocalFree(text);
  return result;
}

// These are macros and not constants because neighbouring string literals are joined when
// compiling, which lets the tables below build whole descriptors from them.
#define TRUSTED_INSTALLER L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"
#define USER L"S-1-5-21-1-2-3-1001"  // a user's own account
// SYSTEM and Administrators get full access and Users read and execute: 0x120089 | 0x1200a0 =
// 0x1200a9. OICI hands each entry down to files and folders.
#define FOLDER_LIST L"(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)"

TEST(FolderRightsTest, TheGameFolderListIsProtectedAndInheritedBelow) {
  std::vector<uint8_t> acl;
  ASSERT_TRUE(GameFolderAcl(false, &acl));
  EXPECT_EQ(AclText(reinterpret_cast<ACL*>(acl.data()), SE_DACL_PROTECTED), L"D:P" FOLDER_LIST);
  // The same buffer is passed again, so the second list must replace the first and not be added to
  // it.
  ASSERT_TRUE(GameFolderAcl(true, &acl));
  EXPECT_EQ(AclText(reinterpret_cast<ACL*>(acl.data()), SE_DACL_PROTECTED),
            L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;" TRUSTED_INSTALLER
            L")(A;OICI;0x1200a9;;;BU)");
}

// Items below: every own grant of a write right to anyone but SYSTEM,
// Administrators and TrustedInstaller goes, inherit-only ones too; denying
// entries and read grants stay (denying ones first); what was inherited is
// replaced by what the game folder hands down.
TEST(FolderRightsTest, ItemsBelowLoseEveryWriteGrantToOthers) {
  // The folder flag decides how the inherited entries look: a folder gets OICIID because it hands
  // them on, a file only ID. withTrustedInstaller adds one more inherited entry and has a default,
  // so only the last row names it.
  struct Case {
    const char* what;
    const wchar_t* before;
    bool folder;
    // Entries the item keeps as its own come before the inherited ones, even when that repeats a
    // grant: the protected list keeps its own Administrators entry and gets the inherited one as
    // well. Its P is gone, so the item inherits again.
    const wchar_t* after;
    bool withTrustedInstaller = false;
  } cases[] = {
      {"a folder made in a user's profile",
       L"D:(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIID;FA;;;" USER L")", true,
       L"D:AI(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIID;0x1200a9;;;BU)"},
      {"a file made under C:\\ by a user",
       L"D:(A;ID;FA;;;BA)(A;ID;FA;;;SY)(A;ID;0x1200a9;;;BU)(A;ID;0x1301bf;;;AU)", false,
       L"D:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x1200a9;;;BU)"},
      {"own grants to Everyone, INTERACTIVE, Users, Authenticated Users, the user",
       L"D:(A;;FA;;;WD)(A;;0x1301bf;;;IU)(A;;FW;;;BU)(A;;0x1301bf;;;AU)(A;;FA;;;" USER L")",
       false, L"D:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x1200a9;;;BU)"},
      {"single write rights: delete, change rights, take ownership, attributes",
       L"D:(A;;SD;;;WD)(A;;WD;;;IU)(A;;WO;;;" USER L")(A;;0x100;;;BU)(A;;GW;;;AU)(A;;GA;;;WD)",
       false, L"D:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x1200a9;;;BU)"},
      {"adding files or folders to a folder",
       L"D:(A;CI;0x2;;;BU)(A;;0x4;;;AU)(A;;0x40;;;" USER L")", true,
       L"D:AI(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIID;0x1200a9;;;BU)"},
      {"inherit-only grants: CREATOR OWNER and a user's",
       L"D:(A;OICIIO;GA;;;CO)(A;OICIIO;0x1301bf;;;" USER L")", true,
       L"D:AI(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIID;0x1200a9;;;BU)"},
      {"denying entries, read grants and the administration's grants stay",
       L"D:(A;;FR;;;" USER L")(D;;FA;;;WD)(A;;FA;;;SY)(A;OICIIO;GR;;;CO)(A;;FA;;;BA)"
       L"(A;;FA;;;" TRUSTED_INSTALLER L")",
       true,
       L"D:AI(D;;FA;;;WD)(A;;FR;;;" USER L")(A;;FA;;;SY)(A;OICIIO;GR;;;CO)(A;;FA;;;BA)"
       L"(A;;FA;;;" TRUSTED_INSTALLER L")(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)"
       L"(A;OICIID;0x1200a9;;;BU)"},
      {"no list at all", L"D:NO_ACCESS_CONTROL", false,
       L"D:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x1200a9;;;BU)"},
      {"a protected list of the user's", L"D:P(A;OICI;FA;;;" USER L")(A;OICI;FA;;;BA)", true,
       L"D:AI(A;OICI;FA;;;BA)(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIID;0x1200a9;;;BU)"},
      {"a system with TrustedInstaller", L"D:(A;;FA;;;" USER L")", true,
       L"D:AI(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIID;FA;;;" TRUSTED_INSTALLER
       L")(A;OICIID;0x1200a9;;;BU)",
       true},
  };
  for (const Case& c : cases) {
    // Kept in a variable because BelowItemAcl reads the list through a pointer into it.
    Parsed before(c.before);
    std::vector<uint8_t> acl;
    ASSERT_TRUE(BelowItemAcl(before.acl, c.folder, c.withTrustedInstaller, &acl)) << c.what;
    EXPECT_EQ(AclText(reinterpret_cast<ACL*>(acl.data()), SE_DACL_AUTO_INHERITED), c.after)
        << c.what;
  }
}

// The marker is believed only while the folder's owner and list read back
// are exactly those the change sets.
TEST(FolderRightsTest, TheFolderIsBelievedOnlyWhenOwnerAndListAreExactlyTheAdministrators) {
  // In the texts, O:BAD:P is the owner O:BA followed by the protected list D:P. The order of the
  // entries doesn't matter, but each must be there once and with its exact rights and flags, so
  // even a harmless extra read grant is refused. The owner counts because Windows lets an owner
  // change the list whatever the list says. 0x1200ad is 0x1200a9 with 0x4 added, the right to add
  // folders.
  struct Case {
    const char* what;
    const wchar_t* descriptor;
    bool believed;
  } cases[] = {
      {"as set", L"O:BAD:P" FOLDER_LIST, true},
      {"as set with TrustedInstaller",
       L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;" TRUSTED_INSTALLER
       L")(A;OICI;0x1200a9;;;BU)",
       true},
      {"in another order", L"O:BAD:P(A;OICI;0x1200a9;;;BU)(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)", true},
      {"owned by the user (implicit change of rights)", L"O:" USER L"D:P" FOLDER_LIST, false},
      {"owned by SYSTEM", L"O:SYD:P" FOLDER_LIST, false},
      {"inheriting from above", L"O:BAD:AI" FOLDER_LIST L"(A;OICIID;0x1301bf;;;AU)", false},
      {"not protected", L"O:BAD:" FOLDER_LIST, false},
      {"Everyone reads too", L"O:BAD:P" FOLDER_LIST L"(A;OICI;0x1200a9;;;WD)", false},
      {"Everyone writes", L"O:BAD:P" FOLDER_LIST L"(A;OICI;FA;;;WD)", false},
      {"INTERACTIVE modifies", L"O:BAD:P" FOLDER_LIST L"(A;OICI;0x1301bf;;;IU)", false},
      {"Authenticated Users read", L"O:BAD:P" FOLDER_LIST L"(A;OICI;0x1200a9;;;AU)", false},
      {"CREATOR OWNER", L"O:BAD:P" FOLDER_LIST L"(A;OICIIO;GA;;;CO)", false},
      {"the user's own account", L"O:BAD:P" FOLDER_LIST L"(A;OICI;FA;;;" USER L")", false},
      {"Users may add folders",
       L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200ad;;;BU)", false},
      {"a denying entry", L"O:BAD:P(D;OICI;FA;;;" USER L")" FOLDER_LIST, false},
      {"Users for the folder only", L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x1200a9;;;BU)",
       false},
      {"Users inherit-only",
       L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICIIO;0x1200a9;;;BU)", false},
      {"Administrators twice", L"O:BAD:P" FOLDER_LIST L"(A;OICI;FA;;;BA)", false},
      {"no Users", L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", false},
      {"no SYSTEM", L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)", false},
      {"no list at all", L"O:BAD:NO_ACCESS_CONTROL", false},
      {"an empty list", L"O:BAD:P", false},
  };
  for (const Case& c : cases) {
    Parsed parsed(c.descriptor);
    EXPECT_EQ(IsGameFolderDescriptor(parsed.descriptor), c.believed) << c.what;
  }
}

// The list text of an item as it reads back (Wine makes it from the mode).
std::wstring ItemText(const std::filesystem::path& path) {
  DWORD size = 0;
  // The first call has no buffer and is meant to fail; it is made for the size it reports.
  GetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
  std::vector<uint8_t> descriptor(size);
  wchar_t* text = nullptr;
  // The order of the three tests matters: the descriptor is converted only after it was read, and
  // text is set only when all of them pass, so the early return has nothing to free.
  if (size == 0 ||
      !GetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, descriptor.data(), size, &size) ||
      !ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor.data(), SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
    return L"";
  }
  std::wstring result = text;
  LocalFree(text);
  return result;
}

// The change counts as done only when the folder reads back as set; a drive
// that keeps not even the owner just set (Wine's) keeps no rights at all.
TEST(FolderRightsTest, TheChangeCountsAsDoneExactlyWhenTheFolderReadsBackAsSet) {
  TempGameFolder folder;
  folder.Write("data/deep/a.bin", "a");
  const RightsChange change = FixFolderRights();
  // The two answers are compared with each other and not with a fixed value, so the test also
  // holds on a drive that keeps no rights, where both are false.
  EXPECT_EQ(change.outcome == RightsOutcome::Changed, FolderRightsHeld());
  EXPECT_EQ(folder.Read("data/deep/a.bin"), "a");
}

// The walk below: items are opened relative to their folder, a folder link is
// neither entered nor changed (its target's rights stay as they read), and a
// file with a second name is left and reported. Wine 8 makes no links from
// inside (the end-to-end tests plant Unix ones); there the link part holds
// trivially.
TEST(FolderRightsTest, TheWalkBelowLeavesLinksAndFilesWithASecondName) {
  // Made before the game folder, so that GameFolder names the other one when the walk starts.
  TempGameFolder outside;
  outside.Write("tree/inner.bin", "inner");
  outside.Write("shared.bin", "shared");
  TempGameFolder folder;
  folder.Write("data/deep/a.bin", "a");
  folder.Write("vorand.bin", "client");
  // Making a symbolic link needs a privilege on Windows. With the error code a refusal doesn't
  // throw, and the rest of the test runs without the link.
  std::error_code noLinks;
  std::filesystem::create_directory_symlink(outside.Path("tree"), folder.Path("data/tree"),
                                            noLinks);
  // Unlike the symbolic link this one is required, since the failure and the count of 1 below come
  // from it.
  ASSERT_TRUE(CreateHardLinkW(folder.Path("data/twin.bin").c_str(),
                              outside.Path("shared.bin").c_str(), nullptr));
  // Read before the walk, because what these items inherit depends on where the temporary folder
  // lies and can't be written down as a fixed text.
  const std::wstring treeBefore = ItemText(outside.Path("tree"));
  const std::wstring innerBefore = ItemText(outside.Path("tree/inner.bin"));

  // Called directly and not through FixFolderRights, whose outcome also depends on whether the
  // folder itself reads back as set.
  const RightsChange change = TakeEverythingBelowGameFolder();
  EXPECT_EQ(change.outcome, RightsOutcome::Failed);
  EXPECT_EQ(change.sharedFiles, 1);
  EXPECT_EQ(change.firstShared, u"data\\twin.bin");
  EXPECT_EQ(ItemText(outside.Path("tree")), treeBefore);
  EXPECT_EQ(ItemText(outside.Path("tree/inner.bin")), innerBefore);
  EXPECT_EQ(folder.Read("data/deep/a.bin"), "a");

  // This removes only the name inside the game folder. With it gone, the same walk over the same
  // tree has to succeed, so the earlier failure came from that name alone.
  std::filesystem::remove(folder.Path("data/twin.bin"));
  EXPECT_EQ(TakeEverythingBelowGameFolder().outcome, RightsOutcome::Changed);
  EXPECT_EQ(ItemText(outside.Path("tree")), treeBefore);
}
#endif

}  // namespace
