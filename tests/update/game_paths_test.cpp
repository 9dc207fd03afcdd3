#include "update/game_paths.h"

#include <gtest/gtest.h>

#include <string>

#include "core/process_values.h"

namespace {

class GameFilePathTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = GameFolder; }
  void TearDown() override { GameFolder = saved_; }
  std::u16string saved_;
};

TEST_F(GameFilePathTest, JoinsFolderAndTurnsSlashes) {
  GameFolder = u"D:\\Game\\";
  EXPECT_EQ(GameFilePath("data/pack/a.bin"), u"D:\\Game\\data\\pack\\a.bin");
  EXPECT_EQ(GameFilePath("vorand.bin"), u"D:\\Game\\vorand.bin");
  EXPECT_EQ(GameFilePath("m\xC3\xBCsik/\xE2\x82\xAC.ogg"), u"D:\\Game\\m\u00FCsik\\\u20AC.ogg");
}

TEST_F(GameFilePathTest, SlashesInTheFolderTurnToo) {
  GameFolder = u"C:/Games/Vorand\\";
  EXPECT_EQ(GameFilePath("a/b"), u"C:\\Games\\Vorand\\a\\b");
}

}  // namespace
