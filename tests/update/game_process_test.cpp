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

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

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

#ifndef _WIN32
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
