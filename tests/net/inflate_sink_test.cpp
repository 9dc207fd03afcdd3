// A file chain with a decoding stage: a compressed body (a zlib stream) becomes
// the content in the file, bounded by the listed size of the content and of
// the body, whatever the body holds.
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <string>
#include <vector>

#include "base/text.h"
#include "common/temp_game_folder.h"
#include "net/body_chains.h"
#include "net/body_intake.h"
#include "net/body_sink.h"
#include "net/inflate_stage.h"
#include "net/sha256.h"
#include "net/test_bytes.h"
#include "platform/fs.h"

namespace {

std::string Compressed(const std::string& content) {
  uLongf size = compressBound(content.size());
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(content.data()), content.size(), 6);
  out.resize(size);
  return out;
}

// A zlib header and then empty stored blocks, none of them the last: a body
// that never ends and never gives a byte of content.
std::string EmptyBlocks(size_t count) {
  std::string out("\x78\x01", 2);
  for (size_t i = 0; i < count; ++i) out.append("\x00\x00\x00\xff\xff", 5);
  return out;
}

}  // namespace

TEST(InflateSink, CompressedBodies) {
  const std::string content = PatternBytes(300000);
  const std::string stream = Compressed(content);
  const std::string zeros(8 << 20, '\0');
  const std::string bomb = Compressed(zeros);
  struct Case {
    const char* name;
    std::string body;
    std::string expectedContent;  // what the body decodes to, of which kept bytes are written
    int64_t expectedSize;
    int64_t bodyLimit;
    size_t piece;
    // expected
    BodyStop stop;
    int64_t kept;  // bytes of expectedContent in the file; -1: some, fewer than all
    const char* failure;
  } cases[] = {
      {"a stream in odd pieces", stream, content, 300000, (int64_t)stream.size(), 777,
       BodyStop::None, 300000, ""},
      {"a stream in one piece", stream, content, 300000, (int64_t)stream.size(), stream.size(),
       BodyStop::None, 300000, ""},
      {"a stream cut short: the caller finds it short", stream.substr(0, stream.size() / 2),
       content, 300000, (int64_t)stream.size(), 4096, BodyStop::None, -1, ""},
      {"content past the listed size: nothing past it is written", bomb, zeros, 100000,
       (int64_t)bomb.size(), 1000, BodyStop::Enough, 65536,
       "the compressed body holds more than listed"},
      {"a body longer than listed", stream, content, 300000, (int64_t)stream.size() - 10, 1000,
       BodyStop::Enough, 0, "the compressed body holds more than listed"},
      {"an endless body of empty blocks", EmptyBlocks(400000), "", 300000, 1 << 20, 65536,
       BodyStop::Enough, 0, "the compressed body holds more than listed"},
      {"bytes after the stream's end", stream + "x", content, 300001,
       (int64_t)stream.size() + 1, 1000, BodyStop::Corrupt, 300000,
       "the compressed body does not decode"},
      {"not a zlib stream", PatternBytes(5000), "", 5000, 5000, 5000, BodyStop::Corrupt, 0,
       "the compressed body does not decode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempGameFolder folder;
    plat::File file;
    ASSERT_TRUE(file.Open(GameFolder + u"part", plat::OpenMode::AppendCreate));
    Sha256Hasher hasher;
    int64_t fileCount = 0;
    std::atomic<int64_t> shared{0};
    std::u16string failure;
    {
      FileSink fileSink(BodyFile{&file, &hasher, &fileCount, &shared}, c.expectedSize);
      InflateBody inflate(fileSink, c.expectedSize);
      FileChainFront front(inflate, {.bodyLimit = c.bodyLimit});
      BodyIntake sink(front.First());
      ASSERT_TRUE(sink.TakeHead({.status = 200}));
      for (size_t at = 0; at < c.body.size(); at += c.piece) {
        if (!sink.Take(c.body.data() + at, std::min(c.piece, c.body.size() - at))) break;
      }
      const int result = sink.Finish(200, &failure);
      EXPECT_EQ(sink.Stopped(), c.stop);
      EXPECT_EQ(result, 200);
      EXPECT_EQ(WideToUtf8(failure), c.failure);
    }
    file.Close();
    const std::string written = folder.Read("part");
    EXPECT_LE(static_cast<int64_t>(written.size()), c.expectedSize);
    size_t kept = static_cast<size_t>(c.kept);
    if (c.kept < 0) {
      EXPECT_LT(written.size(), c.expectedContent.size());
      kept = written.size();
    }
    EXPECT_EQ(written.size(), kept);
    EXPECT_TRUE(written == c.expectedContent.substr(0, kept));
    EXPECT_EQ(fileCount, static_cast<int64_t>(kept));
    EXPECT_EQ(shared.load(), static_cast<int64_t>(kept));
    EXPECT_EQ(hasher.FinishHex(), Sha256Hex(written));
  }
}
