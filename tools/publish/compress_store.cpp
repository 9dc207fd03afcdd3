#include "tools/publish/compress_store.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "base/text.h"
#include "net/inflate_stage.h"
#include "net/sha256.h"
#include "platform/fs.h"
#include "tools/publish/block_deflate.h"
#include "update/delta/chunker.h"

namespace {

constexpr char16_t kTemporaryEnding[] = u".publish-tmp";
constexpr size_t kBlock = 1 << 20;

// Contents from this size on are deflated in blocks on every core.
constexpr int64_t kBlocksFrom = 8 << 20;

bool Saves(int64_t compressed, int64_t raw) {
  return compressed * 100 <= raw * (100 - kLeastSavingPercent);
}

// A deflate stream written to a file as it is made.
class Deflater {
 public:
  explicit Deflater(int level) {
    std::memset(&z_, 0, sizeof z_);
    ready_ = deflateInit(&z_, level) == Z_OK;
  }
  ~Deflater() {
    if (ready_) deflateEnd(&z_);
  }
  bool ready() const { return ready_; }
  int64_t written() const { return written_; }

  // Compresses the bytes (finish: the last ones; sync: up to a sync point)
  // into out.
  bool Feed(const char* data, size_t size, bool finish, plat::File& out, bool sync = false) {
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z_.avail_in = static_cast<uInt>(size);
    for (;;) {
      z_.next_out = buffer_;
      z_.avail_out = sizeof buffer_;
      const int status = deflate(&z_, finish ? Z_FINISH : sync ? Z_SYNC_FLUSH : Z_NO_FLUSH);
      if (status == Z_STREAM_ERROR) return false;
      const size_t made = sizeof buffer_ - z_.avail_out;
      size_t done = 0;
      if (made > 0 && (!out.Write(buffer_, made, &done) || done != made)) return false;
      written_ += static_cast<int64_t>(made);
      if (finish ? status == Z_STREAM_END : (z_.avail_in == 0 && z_.avail_out != 0)) return true;
    }
  }

 private:
  z_stream z_;
  bool ready_ = false;
  int64_t written_ = 0;
  uint8_t buffer_[65536];
};

}  // namespace

std::u16string CompressedObjectName(const std::string& sha256) {
  return Utf8ToWide(sha256) + u".z";
}

namespace {

// The chunks' ends met in the content's bytes as they are read: of given
// lengths, or cut from the bytes on the way.
struct ChunkCuts {
  const std::vector<uint32_t>* lengths = nullptr;
  std::unique_ptr<Chunker> chunker;
  std::vector<uint32_t> cut;  // the lengths cut so far
  std::vector<ChunkRecord> records;
  size_t next = 0;      // the first chunk whose end is not yet met
  int64_t nextEnd = 0;  // the end of the chunks before it

  ChunkCuts(const std::vector<uint32_t>* chunks, const ChunkParams* params) : lengths(chunks) {
    if (!lengths && params) {
      chunker = std::make_unique<Chunker>(*params);
      lengths = &cut;
    }
  }
  bool Wanted() const { return lengths != nullptr; }
  // The ends in (from, to] as offsets from from, data being those bytes (the
  // content's last ones when to is its size); moves past them.
  std::vector<size_t> Take(int64_t from, int64_t to, const uint8_t* data, int64_t size) {
    std::vector<size_t> cuts;
    if (!lengths) return cuts;
    if (chunker) {
      records.clear();
      chunker->Feed(data, static_cast<size_t>(to - from), &records);
      if (to >= size) chunker->Finish(&records);
      for (const ChunkRecord& record : records) cut.push_back(record.length);
    }
    for (; next < lengths->size() && nextEnd + (*lengths)[next] <= to; ++next) {
      nextEnd += (*lengths)[next];
      if (nextEnd > from) cuts.push_back(static_cast<size_t>(nextEnd - from));
    }
    return cuts;
  }
  // Every end was met and the chunks add up to size.
  bool AllMet(int64_t size) const {
    return !lengths || (next == lengths->size() && nextEnd == size);
  }
};

// What the two writers answer for content that does not compress at its start.
constexpr char kGivenUp[] = "given up";

// Fills the buffer from the file as far as it goes; the count, or -1.
int64_t ReadFull(plat::File& in, uint8_t* buffer, size_t size) {
  size_t filled = 0;
  while (filled < size) {
    const int64_t n = in.Read(buffer + filled, size - filled);
    if (n < 0) return -1;
    if (n == 0) break;
    filled += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(filled);
}

// One batch of blocks deflated on the cores while the next is read and hashed.
struct DeflatedBatch {
  std::string made;
  std::vector<size_t> at;  // the chunks' ends in made
  bool deflated = false;
  std::thread worker;
};

// A large content's object made in blocks on every core (tools/publish/
// block_deflate.h): the same stream format, a little larger, many times
// quicker. Reading, hashing and writing go on beside the deflate of the
// batch before. The same rules as one stream: given up when the first MiB
// does not save, checked against the expected size and digest on the way.
std::string StoreInBlocks(plat::File& in, plat::File& out, int64_t size,
                          const std::string& sha256, int level, int64_t* written,
                          ChunkCuts& cuts, std::vector<int64_t>* chunkEnds) {
  const int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::vector<uint8_t> batches[2];
  for (std::vector<uint8_t>& batch : batches)
    batch.resize(static_cast<size_t>(threads) * kDeflateBlockBytes);
  DeflatedBatch pending;
  std::string window;
  Sha256Hasher hasher;
  uLong adler = adler32(0, nullptr, 0);
  int64_t read = 0;
  *written = 0;
  auto put = [&](const std::string& bytes) {
    size_t done = 0;
    if (!out.Write(bytes.data(), bytes.size(), &done) || done != bytes.size()) return false;
    *written += static_cast<int64_t>(bytes.size());
    return true;
  };
  // The batch before into the store, once its deflate is done.
  auto finish = [&]() -> std::string {
    if (!pending.worker.joinable()) return "";
    pending.worker.join();
    if (!pending.deflated) return "cannot compress it";
    for (size_t offset : pending.at) chunkEnds->push_back(*written + static_cast<int64_t>(offset));
    if (!put(pending.made)) return "cannot write into the store";
    return "";
  };
  std::string problem;
  for (int k = 0;; ++k) {
    std::vector<uint8_t>& batch = batches[k % 2];
    // The first block alone, so that content that does not compress is given
    // up after one MiB, as with one stream.
    const size_t want = read == 0 ? kDeflateBlockBytes : batch.size();
    const int64_t n = ReadFull(in, batch.data(), want);
    if (n < 0) problem = "cannot read it";
    if (problem.empty()) problem = finish();
    if (!problem.empty()) break;
    if (read == static_cast<int64_t>(kDeflateBlockBytes) && read < size && !Saves(*written, read))
      return kGivenUp;
    read += n;
    const bool last = read >= size || static_cast<size_t>(n) < want;
    pending.made = k == 0 ? ZlibHeader() : std::string();
    pending.at.clear();
    std::vector<size_t> inside = cuts.Take(read - n, read, batch.data(), size);
    // The digest and the Adler-32 beside the deflate, batch after batch in order.
    pending.worker = std::thread([&, n, last, inside = std::move(inside), window]() {
      std::thread sums([&] {
        hasher.Feed(batch.data(), static_cast<size_t>(n));
        adler = adler32(adler, batch.data(), static_cast<uInt>(n));
      });
      pending.deflated = DeflateBlocks(batch.data(), static_cast<size_t>(n), window, last,
                                       threads, level, &pending.made, inside, &pending.at);
      sums.join();
    });
    if (last) break;
    const size_t keep = std::min(static_cast<size_t>(n), kDeflateWindowBytes);
    window.assign(reinterpret_cast<const char*>(batch.data()) + n - keep, keep);
  }
  if (problem.empty()) problem = finish();
  if (pending.worker.joinable()) pending.worker.join();
  if (!problem.empty()) return problem;
  if (!put(ZlibTrailer(static_cast<uint32_t>(adler)))) return "cannot write into the store";
  // A file that grew is read to its end here too, so that the check below sees it.
  uint8_t more = 0;
  if (in.Read(&more, 1) > 0) ++read;
  if (read != size || hasher.FinishHex() != sha256) return "it changed while it was being packed";
  return "";
}

// A content as one zlib stream made on one core; the same rules as StoreInBlocks.
std::string StoreInOneStream(plat::File& in, plat::File& out, int64_t size,
                             const std::string& sha256, int level, int64_t* written,
                             ChunkCuts& cuts, std::vector<int64_t>* chunkEnds) {
  Deflater deflater(level);
  if (!deflater.ready()) return "cannot start compressing";
  Sha256Hasher hasher;
  std::vector<char> buffer(kBlock);
  int64_t read = 0;
  for (;;) {
    const int64_t n = in.Read(buffer.data(), buffer.size());
    if (n < 0) return "cannot read it";
    hasher.Feed(buffer.data(), static_cast<size_t>(n));
    read += n;
    size_t from = 0;
    // Each chunk's end a sync point; the content's end is the stream's.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(buffer.data());
    for (size_t cut : cuts.Take(read - n, read, bytes, size)) {
      if (read - n + static_cast<int64_t>(cut) == size) break;
      if (!deflater.Feed(buffer.data() + from, cut - from, false, out, true))
        return "cannot write into the store";
      chunkEnds->push_back(deflater.written());
      from = cut;
    }
    if (!deflater.Feed(buffer.data() + from, static_cast<size_t>(n) - from, n == 0, out))
      return "cannot write into the store";
    *written = deflater.written();
    if (n == 0) {
      if (cuts.AllMet(size) && read == size && cuts.Wanted() && !cuts.lengths->empty())
        chunkEnds->push_back(deflater.written() - 4);
      break;
    }
    // Content that does not compress at its start (packed media, archives)
    // rarely does later: give it up after the first block.
    if (read == static_cast<int64_t>(kBlock) && read < size && !Saves(deflater.written(), read))
      return kGivenUp;
  }
  if (read != size || hasher.FinishHex() != sha256) return "it changed while it was being packed";
  return "";
}

}  // namespace

std::string StoreCompressedCopy(const std::u16string& source, const std::u16string& target,
                                int64_t size, const std::string& sha256, int64_t* stored,
                                const CompressionWay& way) {
  *stored = 0;
  std::vector<int64_t> ends;
  ChunkCuts cuts(way.chunks, way.cutWith);
  plat::File in;
  if (!in.Open(source, plat::OpenMode::ReadSequential)) return "cannot open it for reading";
  const std::u16string temporary = target + kTemporaryEnding;
  plat::File out;
  if (!out.Open(temporary, plat::OpenMode::WriteTruncate)) return "cannot write into the store";
  int64_t written = 0;
  std::string problem = size >= kBlocksFrom && std::thread::hardware_concurrency() > 1
                            ? StoreInBlocks(in, out, size, sha256, way.level, &written, cuts, &ends)
                            : StoreInOneStream(in, out, size, sha256, way.level, &written, cuts,
                                               &ends);
  if (problem.empty() && cuts.Wanted() &&
      (!cuts.AllMet(size) || ends.size() != cuts.lengths->size()))
    problem = "its chunks do not add up to its size";
  in.Close();
  out.Close();
  const bool givenUp = problem == kGivenUp;
  if (givenUp) problem.clear();
  if (!problem.empty() || givenUp || !Saves(written, size)) {
    plat::DeleteFile(temporary);
    return problem;
  }
  if (!plat::MoveFileReplaceWriteThrough(temporary, target)) {
    plat::DeleteFile(temporary);
    return "cannot rename its compressed copy into place in the store";
  }
  *stored = written;
  if (way.chunkEnds) *way.chunkEnds = std::move(ends);
  return "";
}

std::string CheckCompressedObject(const std::u16string& path, int64_t size,
                                  const std::string& sha256) {
  plat::File in;
  if (!in.Open(path, plat::OpenMode::ReadSequential)) return "missing";
  InflateStage inflate;
  Sha256Hasher hasher;
  std::vector<char> buffer(kBlock);
  InflateStage::Outcome outcome = InflateStage::Outcome::More;
  for (;;) {
    const int64_t n = in.Read(buffer.data(), buffer.size());
    if (n < 0) return "cannot be read";
    if (n == 0) break;
    outcome = inflate.Push(reinterpret_cast<const uint8_t*>(buffer.data()),
                           static_cast<size_t>(n), size, [&](const uint8_t* data, size_t made) {
                             hasher.Feed(data, made);
                             return true;
                           });
    if (outcome == InflateStage::Outcome::Corrupt) return "does not decode";
    if (outcome == InflateStage::Outcome::TooLong) return "holds more than the listed size";
  }
  return DecodedStreamProblem(inflate, size, hasher, sha256);
}

std::string DecodedStreamProblem(const InflateStage& inflate, int64_t size, Sha256Hasher& hasher,
                                 const std::string& sha256) {
  if (!inflate.Ended()) return "ends before its stream does";
  if (inflate.OutputCount() != size) return "holds fewer bytes than the listed size";
  if (hasher.FinishHex() != sha256) return "holds other content than listed";
  return "";
}
