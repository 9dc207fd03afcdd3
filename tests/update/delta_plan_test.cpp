#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "update/delta/delta_plan.h"
#include "update/list/chunk_index.h"

namespace {

// Chunks named by a letter: its length is 1000 + the letter, its digest the
// letter, so that equal letters are equal chunks. '*' is a chunk whose length
// and two digest bytes equal those of 'a' although its content differs (what a
// short digest cannot tell apart).
ChunkRecord Named(char name) {
  ChunkRecord c;
  char as = name == '*' ? 'a' : name;
  c.length = 1000 + static_cast<uint32_t>(as);
  c.digest[0] = static_cast<uint8_t>(as);
  c.digest[1] = 7;
  c.digest[2] = name == '*' ? 1 : 0;  // beyond the two digest bytes that count
  return c;
}

std::vector<ChunkRecord> Chunks(const std::string& names) {
  std::vector<ChunkRecord> chunks;
  for (char n : names) chunks.push_back(Named(n));
  return chunks;
}

// The plan as text: "=" for a piece copied from the old copy, "+" for a fetched
// one, each followed by its chunk count; old offsets in chunks of the old text.
std::string Plan(const std::string& fresh, const std::string& old) {
  ChunkIndex index;
  index.params = DefaultChunkParams();
  index.chunks = Chunks(fresh);
  std::vector<ChunkRecord> oldChunks = Chunks(old);
  std::vector<int64_t> oldStarts;
  int64_t at = 0;
  for (const ChunkRecord& c : oldChunks) {
    oldStarts.push_back(at);
    at += c.length;
  }
  std::string text;
  int64_t offset = 0;
  size_t next = 0;  // first new chunk of the piece
  for (const DeltaPiece& piece : PlanDeltaPieces(index, oldChunks)) {
    EXPECT_EQ(piece.offset, offset);
    size_t count = 0;
    for (int64_t length = 0; length < piece.length; ++count)
      length += index.chunks[next + count].length;
    if (piece.oldOffset < 0) {
      text += "+" + std::to_string(count);
    } else {
      size_t from = 0;
      while (from < oldStarts.size() && oldStarts[from] != piece.oldOffset) ++from;
      text += "=" + std::to_string(count) + "@" + std::to_string(from);
    }
    next += count;
    offset += piece.length;
  }
  return text;
}

TEST(DeltaPlanTest, ReusesConfirmedChunksAndJoinsRuns) {
  struct Case {
    const char* name;
    const char* fresh;
    const char* old;
    const char* plan;
  } cases[] = {
      {"unchanged", "abcdef", "abcdef", "=6@0"},
      {"edit in the middle", "abcXef", "abcdef", "=3@0+1=2@4"},
      {"insertion", "abcXYdef", "abcdef", "=3@0+2=3@3"},
      {"removal", "abef", "abcdef", "=2@0=2@4"},
      {"edit at the start", "Xbcdef", "abcdef", "+1=5@1"},
      {"edit at the end", "abcdeX", "abcdef", "=5@0+1"},
      {"moved block", "defabc", "abcdef", "=3@3=3@0"},
      {"everything new", "XYZ", "abcdef", "+3"},
      // A lone match between two changes has no matching neighbour: fetched.
      {"lone match", "XcY", "abcdef", "+3"},
      // A chunk that only looks like 'a' (same length and kept digest bytes)
      // is not taken for it, as its neighbours differ.
      {"look-alike", "X*Y", "abcdef", "+3"},
      // Repeated chunks: the stretch after the last match is preferred.
      {"repeats", "aaaa", "aaaa", "=4@0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Plan(c.fresh, c.old), c.plan) << c.name;
}

// Pieces from a spec: "=LEN@OLD" copied, "+LEN" fetched, one after another.
std::vector<DeltaPiece> Pieces(const std::string& spec) {
  std::vector<DeltaPiece> pieces;
  std::istringstream words(spec);
  std::string word;
  int64_t offset = 0;
  while (words >> word) {
    DeltaPiece piece;
    piece.offset = offset;
    const size_t at = word.find('@');
    piece.length = std::stoll(word.substr(1, at == std::string::npos ? std::string::npos : at - 1));
    if (word[0] == '=') piece.oldOffset = std::stoll(word.substr(at + 1));
    pieces.push_back(piece);
    offset += piece.length;
  }
  return pieces;
}

// "=OFFSET:LEN@OLD" copied, "+OFFSET:LEN" fetched, separated by spaces.
std::string Shown(const std::vector<DeltaPiece>& pieces) {
  std::string text;
  for (const DeltaPiece& p : pieces) {
    if (!text.empty()) text += " ";
    text += (p.oldOffset < 0 ? "+" : "=") + std::to_string(p.offset) + ":" +
            std::to_string(p.length);
    if (p.oldOffset >= 0) text += "@" + std::to_string(p.oldOffset);
  }
  return text;
}

// Each step in brackets.
std::string Shown(const std::vector<DeltaStep>& steps) {
  std::string text;
  for (const DeltaStep& step : steps) {
    text += (text.empty() ? "[" : " [") + Shown(step.pieces) + "]";
  }
  return text;
}

// Starts of chunks of the given content and stored lengths.
ChunkStarts Starts(const std::vector<int64_t>& content, const std::vector<int64_t>& stored) {
  ChunkStarts starts{{0}, {0}};
  for (size_t i = 0; i < content.size(); ++i) {
    starts.content.push_back(starts.content.back() + content[i]);
    starts.stored.push_back(starts.stored.back() + stored[i]);
  }
  return starts;
}

// The steps in output order: a copy on its own, a request with the copies
// between its ranges, a resumed part cut where it ends.
TEST(DeltaPlanTest, StepsInOutputOrder) {
  const char* const mixed = "=100@500 +100 =100@0 +100 =50@900";
  struct Case {
    const char* name;
    const char* pieces;
    int64_t cursor;
    size_t rangesPerRequest;
    const char* steps;
  } cases[] = {
      {"one range a request", mixed, 0, 1,
       "[=0:100@500] [+100:100] [=200:100@0] [+300:100] [=400:50@900]"},
      {"several ranges a request carry the copies between them", mixed, 0, 50,
       "[=0:100@500] [+100:100 =200:100@0 +300:100] [=400:50@900]"},
      {"no more ranges a request than asked", "+10 =10@0 +10 =10@50 +10", 0, 2,
       "[+0:10 =10:10@0 +20:10] [=30:10@50] [+40:10]"},
      {"neighbouring copies stay apart", "+10 =10@90 =10@0 +10", 0, 50,
       "[+0:10 =10:10@90 =20:10@0 +30:10]"},
      {"a part that ends inside a copy", mixed, 30, 50,
       "[=30:70@530] [+100:100 =200:100@0 +300:100] [=400:50@900]"},
      {"a part that ends inside a fetched piece", mixed, 140, 50,
       "[+140:60 =200:100@0 +300:100] [=400:50@900]"},
      {"a part that ends where a piece begins", mixed, 300, 1, "[+300:100] [=400:50@900]"},
      {"a complete part", mixed, 450, 50, ""},
      {"nothing to fetch", "=100@7", 0, 50, "[=0:100@7]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Shown(PlanDeltaSteps(Pieces(c.pieces), c.cursor, c.rangesPerRequest)), c.steps)
        << c.name;
  }
}

// With compressed chunks the fetched pieces are runs of stored bytes: merged
// where the gap costs less than a request, cut at 16 MiB, and a request holds
// at most 16 MiB of them.
TEST(DeltaPlanTest, StoredRunsAndTheirRequests) {
  // 50 ranges a request: gaps below 10,000 / 50 + 100 bytes are fetched along.
  const LinkCost link{1e6, 0.01};
  constexpr int64_t MiB = 1 << 20;
  struct Case {
    const char* name;
    const char* planned;            // of chunks 1000 bytes long each
    std::vector<int64_t> stored;    // each chunk's stored length
    const char* pieces;
    const char* steps;              // 50 ranges a request
  } cases[] = {
      {"a cheap gap of stored bytes is fetched along", "+1000 =1000@0 +1000 =2000@3000 +1000",
       {400, 200, 400, 20000, 20000, 400}, "+0:3000 =3000:2000@3000 +5000:1000",
       "[+0:3000 =3000:2000@3000 +5000:1000]"},
      {"a run is cut at 16 MiB of stored bytes", "+4000", {7 * MiB, 7 * MiB, 7 * MiB, 7 * MiB},
       "+0:2000 +2000:2000", "[+0:2000] [+2000:2000]"},
      {"a chunk of more than 16 MiB is a run of its own", "+2000", {20 * MiB, 100},
       "+0:1000 +1000:1000", "[+0:1000] [+1000:1000]"},
      {"a request holds at most 16 MiB", "+1000 =1000@0 +1000 =1000@9 +1000",
       {6 * MiB, 20000, 6 * MiB, 20000, 6 * MiB},
       "+0:1000 =1000:1000@0 +2000:1000 =3000:1000@9 +4000:1000",
       "[+0:1000 =1000:1000@0 +2000:1000] [=3000:1000@9] [+4000:1000]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChunkStarts starts = Starts(std::vector<int64_t>(c.stored.size(), 1000), c.stored);
    const std::vector<DeltaPiece> pieces = PlanStoredPieces(Pieces(c.planned), starts, link, 50);
    EXPECT_EQ(Shown(pieces), c.pieces);
    EXPECT_EQ(Shown(PlanDeltaSteps(pieces, 0, 50, &starts)), c.steps);
  }
  const ChunkStarts starts = Starts({1000, 1000, 1000}, {10, 20, 30});
  const ByteRange stored = StoredBytes(DeltaPiece{1000, 2000, -1}, starts);
  EXPECT_EQ(stored.offset, 10);
  EXPECT_EQ(stored.length, 50);
}

}  // namespace
