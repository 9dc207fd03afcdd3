#include "tools/publish/compress_store.h"

#include <zlib.h>

#include <cstring>
#include <vector>

#include "base/text.h"
#include "net/inflate_stage.h"
#include "net/sha256.h"
#include "platform/fs.h"

namespace {

constexpr char16_t kTemporaryEnding[] = u".publish-tmp";
constexpr size_t kBlock = 1 << 20;
// Level 6 of deflate: levels above it gain a per cent or less on game data
// and take twice the time.
constexpr int kLevel = 6;

bool Saves(int64_t compressed, int64_t raw) {
  return compressed * 100 <= raw * (100 - kLeastSavingPercent);
}

// A deflate stream written to a file as it is made.
class Deflater {
 public:
  Deflater() {
    std::memset(&z_, 0, sizeof z_);
    ready_ = deflateInit(&z_, kLevel) == Z_OK;
  }
  ~Deflater() {
    if (ready_) deflateEnd(&z_);
  }
  bool ready() const { return ready_; }
  int64_t written() const { return written_; }

  // Compresses the bytes (finish: the last ones) into out.
  bool Feed(const char* data, size_t size, bool finish, plat::File& out) {
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z_.avail_in = static_cast<uInt>(size);
    for (;;) {
      z_.next_out = buffer_;
      z_.avail_out = sizeof buffer_;
      const int status = deflate(&z_, finish ? Z_FINISH : Z_NO_FLUSH);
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

std::string StoreCompressedCopy(const std::u16string& source, const std::u16string& target,
                                int64_t size, const std::string& sha256, int64_t* stored) {
  *stored = 0;
  plat::File in;
  if (!in.Open(source, plat::OpenMode::ReadSequential)) return "cannot open it for reading";
  const std::u16string temporary = target + kTemporaryEnding;
  plat::File out;
  if (!out.Open(temporary, plat::OpenMode::WriteTruncate)) return "cannot write into the store";
  Deflater deflater;
  Sha256Hasher hasher;
  std::vector<char> buffer(kBlock);
  int64_t read = 0;
  std::string problem;
  bool givenUp = !deflater.ready();
  if (givenUp) problem = "cannot start compressing";
  while (!givenUp) {
    const int64_t n = in.Read(buffer.data(), buffer.size());
    if (n < 0) {
      problem = "cannot read it";
      break;
    }
    hasher.Feed(buffer.data(), static_cast<size_t>(n));
    read += n;
    if (!deflater.Feed(buffer.data(), static_cast<size_t>(n), n == 0, out)) {
      problem = "cannot write into the store";
      break;
    }
    if (n == 0) break;
    // Content that does not compress at its start (packed media, archives)
    // rarely does later: give it up after the first block.
    if (read == static_cast<int64_t>(kBlock) && read < size &&
        !Saves(deflater.written(), read)) {
      givenUp = true;
    }
  }
  in.Close();
  out.Close();
  if (problem.empty() && !givenUp && (read != size || hasher.FinishHex() != sha256))
    problem = "it changed while it was being packed";
  if (!problem.empty() || givenUp || !Saves(deflater.written(), size)) {
    plat::DeleteFile(temporary);
    return problem;
  }
  if (!plat::MoveFileReplaceWriteThrough(temporary, target)) {
    plat::DeleteFile(temporary);
    return "cannot rename its compressed copy into place in the store";
  }
  *stored = deflater.written();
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
