#include "update/guard/game_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "common/temp_game_folder.h"
#include "core/process_values.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "update/game_client_support.h"
#include "update/guard/game_folder_choice.h"
#include "common/under_wine.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// The game folder named another way than GameFolder names it, with its final
// "\"; empty when the system has none.
std::u16string AnotherSpelling(const TempGameFolder& game) {
#ifdef _WIN32
  std::wstring folder(GameFolder.begin(), GameFolder.end());
  wchar_t shortName[MAX_PATH];
  const DWORD length = GetShortPathNameW(folder.c_str(), shortName, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  std::u16string spelt(shortName, shortName + length);
  return spelt == GameFolder ? std::u16string() : spelt;
#else
  std::error_code failed;
  std::filesystem::create_directory_symlink(game.Path(""), game.Path("") .parent_path().string() +
                                                               "-link", failed);
  if (failed) return {};
  return TempGameFolder::ToGamePath(game.Path("").parent_path().string() + "-link") + u"\\";
#endif
}

TEST(GameProcessTest, ClientPathIsComparedWithoutRegardToCase) {
  const std::u16string saved = GameFolder;
  GameFolder = u"C:\\Games\\Vorand\\";
  struct Case {
    const char16_t* image;
    bool match;
  } cases[] = {{u"C:\\Games\\Vorand\\vorand.bin", true},
               {u"c:\\GAMES\\vorand\\VORAND.BIN", true},
               {u"D:\\Copy\\Vorand\\vorand.bin", false},
               {u"C:\\Games\\Vorand\\bin\\vorand.bin", false},
               {u"C:\\Games\\Vorand\\vorand.bin.exe", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(IsThisGameClientPath(c.image), c.match) << static_cast<int>(c.match);
  }
  EXPECT_TRUE(IsGameClientName(u"VORAND.bin"));
  EXPECT_FALSE(IsGameClientName(u"vorand.bin.exe"));
  GameFolder = saved;
}

TEST(GameProcessTest, OnlyTheClientOfThisFolderCounts) {
  TempGameFolder game;
  EXPECT_FALSE(IsGameRunning());
  {
    StandInClient client(game);
    ASSERT_TRUE(client.started());
    EXPECT_TRUE(IsGameRunning());
  }
  {
    TempGameFolder elsewhere;  // GameFolder is now the other installation
    StandInClient client(elsewhere);
    ASSERT_TRUE(client.started());
    GameFolder = TempGameFolder::ToGamePath(game.Path(""));
    EXPECT_FALSE(IsGameRunning());
  }
}

// The deepest game folder a game starts in (259 units with its final "\")
// puts the client's path past 260 units: the lookup reads it whole.
TEST(GameProcessTest, TheClientOfTheDeepestGameFolderCounts) {
  TempGameFolder game;
  std::filesystem::path deep = game.Path("");
  std::u16string folder = TempGameFolder::ToGamePath(deep);
  while (folder.size() + 1 + 40 < kLongestStartFolder) {
    deep /= "a deeper folder";
    folder = TempGameFolder::ToGamePath(deep);
  }
  deep /= std::string(kLongestStartFolder - 2 - folder.size(), 'd');
  ASSERT_TRUE(std::filesystem::create_directories(deep));
  GameFolder = TempGameFolder::ToGamePath(deep) + u"\\";
  ASSERT_EQ(GameFolder.size(), kLongestStartFolder);
  ASSERT_GT((GameFolder + kGameClientName).size(), 260u);
  EXPECT_FALSE(IsGameRunning());
  StandInClient client(deep);
  if (!client.started() && UnderWine()) GTEST_SKIP() << "Wine starts no program of 260 units or more";
  ASSERT_TRUE(client.started());
  EXPECT_TRUE(IsGameRunning());
  client.Stop();
  EXPECT_FALSE(IsGameRunning());
}

// The same folder spelt another way (natively through a link to it, on
// Windows by its short 8.3 names) is the same client: its file is compared.
TEST(GameProcessTest, TheClientStartedUnderAnotherSpellingOfTheFolderCounts) {
  TempGameFolder game;
  const std::u16string spelt = AnotherSpelling(game);
  if (spelt.empty()) GTEST_SKIP() << "no other spelling of the folder here";
  ASSERT_NE(spelt, GameFolder);
  const std::u16string real = GameFolder;
  StandInClient running(game);  // started under the folder's own name
  ASSERT_TRUE(running.started());
  GameFolder = spelt;
  EXPECT_TRUE(IsGameRunning());
  GameFolder = real;
  running.Stop();
#ifndef _WIN32
  std::filesystem::remove(game.Path("").parent_path().string() + "-link");
#endif
}

#ifndef _WIN32
pid_t StartProgram(const std::string& program, const char* name) {
  pid_t child = fork();
  if (child == 0) {
    execl(program.c_str(), name, "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  return child;
}

void EndProgram(pid_t child) {
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
}

// Fakes of the client while the real one does not run: none holds the run.
// Each is as an ordinary user could make it before the folder was taken over
// (the test's user may write the game folder), or anywhere outside it.
TEST(GameProcessTest, NoProgramThatOnlyLooksLikeTheClientCounts) {
  TempGameFolder game;
  TempGameFolder other;
  GameFolder = TempGameFolder::ToGamePath(game.Path(""));
  std::filesystem::copy_file("/bin/sleep", game.Path("vorand.bin"));
  const std::string elsewhere = other.Path("vorand.bin").string();
  struct Case {
    const char* name;
    std::string program;  // started, then what follows is done to it
    const char* argv0;
    void (*after)(const std::string& program);
  } cases[] = {
      {"a copy of the client in another folder", elsewhere, "vorand.bin", nullptr},
      {"another program started under the client's name", "/bin/sleep", "vorand.bin", nullptr},
      {"a link named as the client to another program", other.Path("link/vorand.bin").string(),
       "vorand.bin", nullptr},
      {"a copy of the client in another folder, deleted after its start", elsewhere,
       "vorand.bin", [](const std::string& program) { std::filesystem::remove(program); }},
      {"a program named as the client's deleted file, in the game folder",
       game.Path("vorand.bin (deleted)").string(), "vorand.bin", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    std::filesystem::create_directories(other.Path("link"));
    std::filesystem::remove(other.Path("link/vorand.bin"), ignored);
    std::filesystem::create_symlink("/bin/sleep", other.Path("link/vorand.bin"));
    std::filesystem::copy_file(game.Path("vorand.bin"), elsewhere,
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file("/bin/sleep", game.Path("vorand.bin (deleted)"),
                               std::filesystem::copy_options::overwrite_existing);
    const pid_t child = StartProgram(c.program, c.argv0);
    ASSERT_GT(child, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (c.after) c.after(c.program);
    EXPECT_FALSE(IsGameRunning());
    EndProgram(child);
  }
  const pid_t real = StartProgram(game.Path("vorand.bin").string(), "sleep");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(IsGameRunning()) << "the client itself, under any name";
  EndProgram(real);
}

// A client started before its file was replaced runs the old, deleted file:
// it is still the game.
TEST(GameProcessTest, AClientWhoseFileWasReplacedWhileItRanCounts) {
  TempGameFolder game;
  std::filesystem::copy_file("/bin/sleep", game.Path("vorand.bin"));
  const pid_t client = StartProgram(game.Path("vorand.bin").string(), "vorand.bin");
  ASSERT_GT(client, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(IsGameRunning());
  std::filesystem::copy_file("/bin/sleep", game.Path("vorand.bin.new"));
  std::filesystem::rename(game.Path("vorand.bin.new"), game.Path("vorand.bin"));
  EXPECT_TRUE(IsGameRunning()) << "the replaced client";
  std::filesystem::remove(game.Path("vorand.bin"));
  EXPECT_TRUE(IsGameRunning()) << "the client whose file is gone";
  EndProgram(client);
  EXPECT_FALSE(IsGameRunning());
}

// A client that has ended but was not yet reaped by its parent keeps its name
// in the process list without an image; it must not hold the run.
TEST(GameProcessTest, AnEndedClientNotYetReapedDoesNotCount) {
  TempGameFolder game;
  const std::string client = game.Path("vorand.bin").string();
  std::filesystem::copy_file("/bin/true", client);
  pid_t child = fork();
  if (child == 0) {
    execl(client.c_str(), "vorand.bin", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(child, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // ended, not reaped
  EXPECT_FALSE(IsGameRunning());
  int status = 0;
  waitpid(child, &status, 0);
}
#endif

}  // namespace
