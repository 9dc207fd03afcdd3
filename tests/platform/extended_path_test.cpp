// The "\\?\" form the Windows file layer gives every path: plain text work,
// checked on every platform.
#include "platform/win32/extended_path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ExtendedPath, FullPathsGetThePrefixAndRelativeOnesStayAsTheyAre) {
  struct Case {
    const char* name;
    std::u16string path;
    std::u16string extended;
  } cases[] = {
      // drive paths
      {"drive path", u"C:\\Games\\Vorand\\game.dll", u"\\\\?\\C:\\Games\\Vorand\\game.dll"},
      {"lower-case drive", u"d:\\x", u"\\\\?\\d:\\x"},
      {"drive root", u"C:\\", u"\\\\?\\C:\\"},
      {"folder with its separator", u"C:\\Games\\", u"\\\\?\\C:\\Games\\"},
      {"trailing dot and blank kept", u"C:\\g\\game.dll.", u"\\\\?\\C:\\g\\game.dll."},
      {"trailing blank kept", u"C:\\g\\game.dll ", u"\\\\?\\C:\\g\\game.dll "},
      {"forward slashes", u"C:/Games/Vorand/a.bin", u"\\\\?\\C:\\Games\\Vorand\\a.bin"},
      {"repeated separators", u"C:\\Games\\\\Vorand\\\\\\a", u"\\\\?\\C:\\Games\\Vorand\\a"},
      {"dot segments", u"C:\\Games\\.\\Vorand\\x\\..\\a", u"\\\\?\\C:\\Games\\Vorand\\a"},
      {"dot-dot stops at the drive", u"C:\\..\\..\\a", u"\\\\?\\C:\\a"},
      {"a name of dots is a name", u"C:\\a\\...\\b", u"\\\\?\\C:\\a\\...\\b"},
      // UNC
      {"share", u"\\\\server\\share\\Games\\a", u"\\\\?\\UNC\\server\\share\\Games\\a"},
      {"share root", u"\\\\server\\share\\", u"\\\\?\\UNC\\server\\share\\"},
      {"dot-dot stops at the share", u"\\\\server\\share\\..\\..\\a",
       u"\\\\?\\UNC\\server\\share\\a"},
      {"server without share", u"\\\\server", u"\\\\server"},
      // already in a device or extended form
      {"already extended", u"\\\\?\\C:\\a\\..\\b.", u"\\\\?\\C:\\a\\..\\b."},
      {"already extended UNC", u"\\\\?\\UNC\\s\\h\\a", u"\\\\?\\UNC\\s\\h\\a"},
      {"device path", u"\\\\.\\C:", u"\\\\.\\C:"},
      {"NT object path", u"\\??\\C:\\a", u"\\??\\C:\\a"},
      // relative: the system's current folder decides
      {"relative", u"data\\a.bin", u"data\\a.bin"},
      {"root of the current drive", u"\\data\\a.bin", u"\\data\\a.bin"},
      {"drive-relative", u"C:data", u"C:data"},
      {"empty", u"", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plat::win32::ExtendedPath(c.path), c.extended) << c.name;
  }
}

// The part and aside suffixes push deep files past 260 units; the extended
// form keeps every unit of a long path.
TEST(ExtendedPath, LongPathsKeepEveryUnit) {
  std::u16string path = u"C:";
  for (int i = 0; i < 40; ++i) path += u"\\folder" + std::u16string(1, u'a' + i % 26);
  path += u"\\file.bin.launcher-part";
  ASSERT_GT(path.size(), 300u);
  EXPECT_EQ(plat::win32::ExtendedPath(path), u"\\\\?\\" + path);
}

// A program started through its extended path gets its own path back in that
// form; the launcher keeps the ordinary one, from which its game folder comes.
TEST(ExtendedPath, OrdinaryPathTakesThePrefixOffDrivesAndSharesOnly) {
  struct Case {
    const char* name;
    std::u16string path;
    std::u16string ordinary;
  } cases[] = {
      {"drive path", u"\\\\?\\C:\\Games\\VorandLauncher.exe", u"C:\\Games\\VorandLauncher.exe"},
      {"share", u"\\\\?\\UNC\\server\\share\\a.exe", u"\\\\server\\share\\a.exe"},
      {"share in small letters", u"\\\\?\\unc\\server\\s\\a", u"\\\\server\\s\\a"},
      {"ordinary already", u"C:\\Games\\a.exe", u"C:\\Games\\a.exe"},
      {"volume name", u"\\\\?\\Volume{1234}\\a.exe", u"\\\\?\\Volume{1234}\\a.exe"},
      {"device path", u"\\\\.\\C:\\a", u"\\\\.\\C:\\a"},
      {"prefix alone", u"\\\\?\\", u"\\\\?\\"},
      {"empty", u"", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plat::win32::OrdinaryPath(c.path), c.ordinary) << c.name;
  }
  std::u16string deep = u"C:";
  for (int i = 0; i < 30; ++i) deep += u"\\a deeper folder";
  EXPECT_EQ(plat::win32::OrdinaryPath(plat::win32::ExtendedPath(deep)), deep);
}

}  // namespace
