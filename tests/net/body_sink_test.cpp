// The chains of body stages the session's requests use, fed directly as a
// transport feeds them (through a BodyIntake): what they keep, where they stop
// and the result they give, independent of any HTTP stack.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "base/text.h"
#include "common/temp_game_folder.h"
#include "core/status_board.h"
#include "net/body_chains.h"
#include "net/body_intake.h"
#include "net/body_sink.h"
#include "net/rate_limit.h"
#include "net/sha256.h"
#include "net/test_bytes.h"
#include "platform/fs.h"

namespace {

constexpr size_t kChunk = ChunkGather::kChunkSize;

// Quitting asked for while the transport waits for the next piece.
void QuitAsSeenWhileQuiet(BodyIntake& sink) {
  QuitRequested = true;
  EXPECT_TRUE(sink.StopIfDue());
}

}  // namespace

TEST(BodySink, FileBodies) {
  // The body is PatternBytes cut into the pieces; a transport stops handing
  // over pieces once the sink says stop, and calls Finish in any case.
  struct Case {
    const char* name;
    int status;
    bool refuseWhole;
    int64_t expectedSize;
    std::vector<size_t> pieces;
    int quitBefore;   // QuitRequested set before this piece; -1: never
    int quietQuit;    // quitting seen while nothing arrives, before this piece (pieces.size(): before Finish); -1: never
    int closeBefore;  // the file closed (so every write fails) before this piece or Finish; -1: never
    int transport;    // what the transport gives when the sink did not stop it
    // expected
    size_t accepted;  // pieces answered with go on
    BodyStop stop;
    int result;
    size_t kept;      // bytes of the body in the file, counted and hashed
    const char* failure;
  } cases[] = {
      {"one piece", 200, false, 5000, {5000}, -1, -1, -1, 200, 1, BodyStop::None, 200, 5000, ""},
      {"pieces gathered across chunks", 206, false, 200000, {1, 16384, 70000, 65535, 48080}, -1,
       -1, -1, 206, 5, BodyStop::None, 206, 200000, ""},
      {"exactly the expected size", 200, false, kChunk, {kChunk}, -1, -1, -1, 200, 1,
       BodyStop::None, 200, kChunk, ""},
      {"shorter than expected: all kept, the caller finds it short", 200, false, 100000, {30000},
       -1, -1, -1, 200, 1, BodyStop::None, 200, 30000, ""},
      {"longer than expected: stops after the chunk past it", 200, false, 1000,
       {40000, 40000, 40000}, -1, -1, -1, 200, 1, BodyStop::Enough, 200, kChunk, ""},
      {"longer than expected within one chunk", 200, false, 1000, {3000}, -1, -1, -1, 200, 1,
       BodyStop::Enough, 200, 3000, ""},
      {"404: nothing read", 404, false, 1000, {}, -1, -1, -1, 0, 0, BodyStop::Status, 404, 0, ""},
      {"200 to a range request: nothing read", 200, true, 1000, {}, -1, -1, -1, 0, 0,
       BodyStop::Status, 200, 0, ""},
      {"206 to a range request", 206, true, 1000, {1000}, -1, -1, -1, 206, 1, BodyStop::None, 206,
       1000, ""},
      {"no status", 0, false, 1000, {}, -1, -1, -1, 0, 0, BodyStop::Status, 0, 0,
       "the answer carries no HTTP status"},
      {"quit in the middle keeps the bytes in hand", 200, false, 200000, {10000, 70000, 5000, 5000},
       2, -1, -1, 200, 2, BodyStop::Quit, -1, 85000, ""},
      {"quit while nothing arrives keeps the bytes in hand", 200, false, 200000, {3000}, -1, 1,
       -1, 0, 1, BodyStop::Quit, -1, 3000, ""},
      {"a write that fails in the middle", 200, false, 200000, {kChunk, kChunk, 100}, -1, -1, 1,
       200, 1, BodyStop::Write, -1, kChunk, ""},
      {"a write that fails with the last chunk", 200, false, 1000, {1000}, -1, -1, 1, 200, 1,
       BodyStop::Write, -1, 0, ""},
      {"quit, then the write of the bytes in hand fails", 200, false, 200000, {3000}, 0, -1, 1, 200,
       0, BodyStop::Write, -1, 0, ""},
      {"a broken transfer keeps what came and the transport's reason", 200, false, 5000, {1000},
       -1, -1, -1, 0, 1, BodyStop::None, 0, 1000, "broke off"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempGameFolder folder;
    plat::File file;
    ASSERT_TRUE(file.Open(GameFolder + u"part", plat::OpenMode::AppendCreate));
    Sha256Hasher hasher;
    int64_t fileCount = 0;
    std::atomic<int64_t> shared{0};
    size_t total = 0;
    for (size_t piece : c.pieces) total += piece;
    const std::string body = PatternBytes(total);

    std::u16string failure = c.transport == 0 && c.status != 0 ? u"broke off" : u"";
    {
      FileSink fileSink(BodyFile{&file, &hasher, &fileCount, &shared}, c.expectedSize);
      FileChainFront front(fileSink, {.takesWhole = !c.refuseWhole});
      BodyIntake sink(front.First());
      size_t accepted = 0;
      if (sink.TakeHead({.status = c.status})) {
        size_t at = 0;
        for (size_t i = 0; i < c.pieces.size(); ++i) {
          if (static_cast<int>(i) == c.quitBefore) QuitRequested = true;
          if (static_cast<int>(i) == c.quietQuit) QuitAsSeenWhileQuiet(sink);
          if (static_cast<int>(i) == c.closeBefore) file.Close();
          const bool goOn = sink.Take(body.data() + at, c.pieces[i]);
          at += c.pieces[i];
          if (!goOn) break;
          ++accepted;
        }
      }
      if (c.quietQuit == static_cast<int>(c.pieces.size())) QuitAsSeenWhileQuiet(sink);
      if (c.closeBefore == static_cast<int>(c.pieces.size())) file.Close();
      const int result = sink.Finish(c.transport, &failure);
      QuitRequested = false;  // never cleared in the launcher; tests share the process
      EXPECT_EQ(accepted, c.accepted);
      EXPECT_EQ(sink.Stopped(), c.stop);
      EXPECT_EQ(result, c.result);
      EXPECT_EQ(WideToUtf8(failure), c.failure);
    }
    file.Close();
    const std::string kept = body.substr(0, c.kept);
    EXPECT_EQ(fileCount, static_cast<int64_t>(c.kept));
    EXPECT_EQ(shared.load(), static_cast<int64_t>(c.kept));
    EXPECT_EQ(hasher.FinishHex(), Sha256Hex(kept));
    EXPECT_TRUE(folder.Read("part") == kept) << folder.Read("part").size();
  }
}

TEST(BodySink, BodiesInMemory) {
  struct Case {
    const char* name;
    size_t limit;
    std::vector<size_t> pieces;
    size_t accepted;
    int result;
    size_t kept;  // bytes appended after "keep"
    const char* failure;
  } cases[] = {
      {"within the limit", 100, {10, 20, 30}, 3, 200, 60, ""},
      {"exactly at the limit", 60, {10, 20, 30}, 3, 200, 60, ""},
      {"past the limit: its first bytes are kept", 45, {10, 20, 30}, 2, 0, 45,
       "the answer is longer than 45 bytes"},
      {"one piece past the limit", 100, {1000}, 0, 0, 100, "the answer is longer than 100 bytes"},
      {"an empty body", 100, {}, 0, 200, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t total = 0;
    for (size_t piece : c.pieces) total += piece;
    const std::string body = PatternBytes(total);
    std::string into = "keep";
    MemoryChain chain(&into, c.limit);
    BodyIntake sink(chain.First());
    ASSERT_TRUE(sink.TakeHead({.status = 200}));
    size_t accepted = 0, at = 0;
    for (size_t piece : c.pieces) {
      const bool goOn = sink.Take(body.data() + at, piece);
      at += piece;
      if (!goOn) break;
      ++accepted;
    }
    QuitRequested = true;
    EXPECT_FALSE(sink.StopIfDue());  // quitting does not end a body in memory
    QuitRequested = false;
    std::u16string failure;
    const int result = sink.Finish(200, &failure);
    EXPECT_EQ(accepted, c.accepted);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(WideToUtf8(failure), c.failure);
    EXPECT_TRUE(into == "keep" + body.substr(0, c.kept));
  }
}

// Under a rate limit the transport reads smaller pieces, so that the
// connections sharing it take their turns often.
TEST(BodySink, PieceLimitFollowsTheRateLimit) {
  struct Case {
    int64_t rate;  // 0: no limit
    size_t piece;
  } cases[] = {{0, kChunk}, {1 << 20, kChunk}, {100000, 12500}, {1000, 4096}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    RateLimit limit(c.rate > 0 ? c.rate : 1);
    plat::File file;
    Sha256Hasher hasher;
    int64_t count = 0;
    std::atomic<int64_t> shared{0};
    FileSink fileSink(BodyFile{&file, &hasher, &count, &shared}, 0);
    FileChainFront front(fileSink, {.rateLimit = c.rate > 0 ? &limit : nullptr});
    BodyIntake sink(front.First());
    EXPECT_EQ(sink.PieceLimit(), c.piece);
  }
}

// Only a body as it lies on the server is taken: any Content-Encoding other
// than identity refuses it, in memory and into a file, and the reason names it.
TEST(BodySink, EncodedBodiesAreRefused) {
  struct Case {
    const char* encoding;
    bool taken;
  } cases[] = {{"", true}, {"identity", true}, {" Identity", true}, {"gzip", false},
               {"br", false}, {"gzip, identity", false}};
  TempGameFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    std::string into;
    MemoryChain chain(&into, 100);
    BodyIntake memory(chain.First());
    EXPECT_EQ(memory.TakeHead({.status = 200, .contentEncoding = Utf8ToWide(c.encoding)}), c.taken);

    plat::File file;
    ASSERT_TRUE(file.Open(GameFolder + u"part", plat::OpenMode::WriteTruncate));
    Sha256Hasher hasher;
    int64_t count = 0;
    std::atomic<int64_t> shared{0};
    FileSink fileSink(BodyFile{&file, &hasher, &count, &shared}, 100);
    FileChainFront front(fileSink, {});
    BodyIntake sink(front.First());
    EXPECT_EQ(sink.TakeHead({.status = 206, .contentEncoding = Utf8ToWide(c.encoding)}), c.taken);
    std::u16string failure;
    EXPECT_EQ(sink.Finish(206, &failure), c.taken ? 206 : 0);
    EXPECT_EQ(WideToUtf8(failure),
              c.taken ? "" : std::string("the answer has Content-Encoding ") + c.encoding +
                                 ", and only identity is taken");
  }
}

// A file transfer below its minimum rate over a window is cut, whether the
// bytes trickle in or nothing comes at all; what came is kept for a resume.
// The window is shortened here; the launcher's is 15 s.
TEST(BodySink, StalledTransfersAreCut) {
  struct Case {
    const char* name;
    std::vector<size_t> pieces;  // handed over 30 ms apart on the sink's clock
    bool quietAfter;             // then nothing for longer than the window
    BodyStop stop;
    size_t kept;
  } cases[] = {
      {"fast enough", {6000, 6000, 6000}, false, BodyStop::None, 18000},
      {"a trickle", {10, 10, 10, 10, 10}, false, BodyStop::Stalled, 40},
      {"silence after a good start", {6000}, true, BodyStop::Stalled, 6000},
  };
  TempGameFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::File file;
    ASSERT_TRUE(file.Open(GameFolder + u"part", plat::OpenMode::WriteTruncate));
    Sha256Hasher hasher;
    int64_t count = 0;
    std::atomic<int64_t> shared{0};
    // 50 KiB/s over 100 ms: at least 5120 bytes a window. The sink reads a
    // clock the test moves, so a busy machine does not move the windows.
    auto now = std::chrono::steady_clock::time_point{};
    FileSink fileSink(BodyFile{&file, &hasher, &count, &shared}, 1 << 20);
    FileChainFront front(fileSink,
                         {.stall = StallRule{50 * 1024, 100}, .clock = [&now] { return now; }});
    BodyIntake sink(front.First());
    EXPECT_EQ(sink.SilenceLimitMs(), 100);
    ASSERT_TRUE(sink.TakeHead({.status = 200}));
    const std::string body = PatternBytes(20000);
    size_t at = 0;
    for (size_t piece : c.pieces) {
      now += std::chrono::milliseconds(30);
      if (!sink.Take(body.data() + at, piece)) break;
      at += piece;
    }
    if (c.quietAfter) {
      // The window with the good start passes; the next one brings nothing.
      now += std::chrono::milliseconds(150);
      EXPECT_FALSE(sink.StopIfDue());
      now += std::chrono::milliseconds(150);
      EXPECT_TRUE(sink.StopIfDue());
    }
    std::u16string failure;
    const int result = sink.Finish(200, &failure);
    file.Close();
    EXPECT_EQ(sink.Stopped(), c.stop);
    EXPECT_EQ(result, c.stop == BodyStop::None ? 200 : 0);
    if (c.stop == BodyStop::Stalled) {
      EXPECT_EQ(WideToUtf8(failure).rfind("stalled: ", 0), 0u) << WideToUtf8(failure);
    }
    EXPECT_EQ(count, static_cast<int64_t>(c.kept));
    EXPECT_TRUE(folder.Read("part") == body.substr(0, c.kept));
  }
}
