// Positioned writes and the in-place open mode, on real files.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "common/temp_game_folder.h"
#include "core/process_values.h"
#include "platform/fs.h"

namespace {

class PositionedWrites : public ::testing::Test {
 protected:
  std::u16string At(const std::u16string& name) const { return GameFolder + name; }
  TempGameFolder folder_;
};

TEST_F(PositionedWrites, EachWriteLandsAtItsOffsetWhateverTheOrder) {
  plat::File file;
  ASSERT_TRUE(file.Open(At(u"p.bin"), plat::OpenMode::CreatePrivate));
  ASSERT_TRUE(file.WriteAt(6, "world", 5));
  ASSERT_TRUE(file.WriteAt(0, "hello ", 6));
  ASSERT_TRUE(file.WriteAt(20, "!", 1));  // past the end: the gap reads as zeros
  ASSERT_TRUE(file.WriteAt(0, "H", 1));
  file.Close();
  EXPECT_EQ(folder_.Read("p.bin"), std::string("Hello world") + std::string(9, '\0') + "!");
  EXPECT_FALSE(file.WriteAt(0, "x", 1));  // closed
}

TEST_F(PositionedWrites, SeveralThreadsWriteTheirOwnPlacesOfOneFile) {
  constexpr int kThreads = 6;
  constexpr size_t kBlock = 256 << 10;
  plat::File file;
  ASSERT_TRUE(file.Open(At(u"t.bin"), plat::OpenMode::CreatePrivate));
  std::vector<std::thread> threads;
  std::vector<bool> ok(kThreads, false);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string block(kBlock, static_cast<char>('a' + t));
      bool all = true;
      // Interleaved: thread t writes every kThreads-th block, in pieces.
      for (int round = 0; round < 4; ++round) {
        const int64_t at = static_cast<int64_t>((round * kThreads + t) * kBlock);
        for (size_t piece = 0; piece < kBlock; piece += 65536)
          all = all && file.WriteAt(at + static_cast<int64_t>(piece), block.data() + piece, 65536);
      }
      ok[t] = all;
    });
  }
  for (std::thread& thread : threads) thread.join();
  file.Close();
  for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(ok[t]) << t;
  const std::string bytes = folder_.Read("t.bin");
  ASSERT_EQ(bytes.size(), 4 * kThreads * kBlock);
  for (size_t block = 0; block < 4 * kThreads; ++block) {
    EXPECT_EQ(bytes.find_first_not_of(static_cast<char>('a' + block % kThreads), block * kBlock),
              block + 1 < 4 * kThreads ? (block + 1) * kBlock : std::string::npos)
        << block;
  }
}

TEST_F(PositionedWrites, WriteExistingOpensOnlyAFileThatIsThereAndEmptiesNothing) {
  plat::File file;
  EXPECT_FALSE(file.Open(At(u"missing.bin"), plat::OpenMode::WriteExisting));
  EXPECT_FALSE(folder_.Exists("missing.bin"));
  folder_.Write("there.bin", "0123456789");
  ASSERT_TRUE(file.Open(At(u"there.bin"), plat::OpenMode::WriteExisting));
  ASSERT_TRUE(file.WriteAt(4, "ab", 2));
  file.Close();
  EXPECT_EQ(folder_.Read("there.bin"), "0123ab6789");
  // Others may read the file while it is open so.
  ASSERT_TRUE(file.Open(At(u"there.bin"), plat::OpenMode::WriteExisting));
  plat::File reader;
  EXPECT_TRUE(reader.Open(At(u"there.bin"), plat::OpenMode::ReadSequential));
}

}  // namespace
