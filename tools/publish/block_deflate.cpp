#include "tools/publish/block_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/thread_work.h"

std::string ZlibHeader() { return std::string("\x78\x9c", 2); }

std::string ZlibTrailer(uint32_t adler) {
  std::string bytes(4, '\0');
  // Most significant byte first: for 0x01020304, i = 0 shifts by 24 and stores 0x01, and i = 3
  // shifts by 0 and stores 0x04.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((adler >> (24 - 8 * i)) & 0xFF);
  return bytes;
}

namespace {

constexpr size_t kSampleBytes = 16 * 1024;
constexpr size_t kMostStored = 65535;

// Whether deflate would save little on the block: three samples of it (its
// start, middle and end) at level 1 shrink by less than 3 per cent. Random
// and packed data take deflate as long as text does and gain nothing.
bool LooksIncompressible(const uint8_t* data, size_t size) {
  if (size < 4 * kSampleBytes) return false;
  uint8_t out[kSampleBytes + 64];
  size_t made = 0;
  for (size_t at : {size_t{0}, size / 2, size - kSampleBytes}) {
    uLongf room = sizeof out;
    if (compress2(out, &room, data + at, kSampleBytes, 1) != Z_OK) return false;
    made += room;
  }
  return made * 100 >= 3 * kSampleBytes * 97;
}

// The block as stored deflate blocks (at most 65535 bytes each), which are
// byte-aligned, so each cut is a sync point as it is.
void StoreBlock(const uint8_t* data, size_t size, bool ends, const size_t* cuts,
                size_t cutCount, std::string* out, std::vector<size_t>* cutAt) {
  out->clear();
  out->reserve(size + 5 * (size / kMostStored + cutCount + 2));
  size_t from = 0;
  for (size_t k = 0; k <= cutCount; ++k) {
    const size_t to = k < cutCount ? cuts[k] : size;
    do {
      const size_t length = std::min(kMostStored, to - from);
      const bool final = ends && to == size && from + length == size;
      out->push_back(final ? '\x01' : '\x00');
      const char header[4] = {static_cast<char>(length & 0xff), static_cast<char>(length >> 8),
                              static_cast<char>(~length & 0xff),
                              static_cast<char>((~length >> 8) & 0xff)};
      out->append(header, 4);
      out->append(reinterpret_cast<const char*>(data) + from, length);
      from += length;
      if (final) break;
    } while (from < to);
    if (cutAt && k < cutCount) cutAt->push_back(out->size());
    if (to == size) break;
  }
}

// One block as raw deflate, primed with dictionary, with a sync point at each
// of cuts (offsets into data, increasing, in (0, size]; their offsets in *out
// go to *cutAt); false when zlib fails.
bool DeflateBlock(const uint8_t* data, size_t size, const uint8_t* dictionary,
                  size_t dictionarySize, bool ends, int level, const size_t* cuts,
                  size_t cutCount, std::string* out, std::vector<size_t>* cutAt) {
  if (LooksIncompressible(data, size)) {
    StoreBlock(data, size, ends, cuts, cutCount, out, cutAt);
    return true;
  }
  z_stream z;
  std::memset(&z, 0, sizeof z);
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  bool good = dictionarySize == 0 ||
              deflateSetDictionary(&z, dictionary, static_cast<uInt>(dictionarySize)) == Z_OK;
  // The bound of one deflate call, and room for each sync flush's empty block.
  out->resize(deflateBound(&z, static_cast<uLong>(size)) + 16 * (cutCount + 2));
  size_t made = 0, from = 0;
  for (size_t k = 0; good && (k < cutCount || from < size || k == 0); ++k) {
    const size_t to = k < cutCount ? cuts[k] : size;
    const bool final = to == size;
    z.next_in = const_cast<Bytef*>(data + from);
    z.avail_in = static_cast<uInt>(to - from);
    int status = Z_OK;
    do {
      if (made == out->size()) out->resize(out->size() * 2);
      z.next_out = reinterpret_cast<Bytef*>(&(*out)[made]);
      z.avail_out = static_cast<uInt>(out->size() - made);
      status = deflate(&z, final && ends ? Z_FINISH : Z_SYNC_FLUSH);
      made = out->size() - z.avail_out;
    } while ((status == Z_OK || status == Z_BUF_ERROR) && z.avail_out == 0);
    good = (final && ends ? status == Z_STREAM_END : status == Z_OK) && z.avail_in == 0;
    if (good && cutAt && k < cutCount) cutAt->push_back(made);
    from = to;
    if (final) break;
  }
  out->resize(made);
  deflateEnd(&z);
  return good;
}

}  // namespace

bool DeflateBlocks(const uint8_t* data, size_t size, const std::string& window, bool last,
                   int threads, int level, std::string* out, const std::vector<size_t>& cuts,
                   std::vector<size_t>* cutAt) {
  const size_t blocks = std::max<size_t>(1, (size + kDeflateBlockBytes - 1) / kDeflateBlockBytes);
  std::vector<std::string> made(blocks);
  // Each block's cuts, as offsets into the block.
  std::vector<std::vector<size_t>> inside(blocks);
  std::vector<std::vector<size_t>> at(blocks);
  for (size_t cut : cuts) {
    const size_t i = std::min(blocks - 1, (cut - 1) / kDeflateBlockBytes);
    inside[i].push_back(cut - i * kDeflateBlockBytes);
  }
  const bool deflated = ForEachIndexOnThreads(blocks, threads, [&](size_t i, int) {
    const size_t begin = i * kDeflateBlockBytes;
    const size_t length = std::min(kDeflateBlockBytes, size - std::min(size, begin));
    const uint8_t* dictionary = nullptr;
    size_t dictionarySize = 0;
    if (i == 0) {
      dictionary = reinterpret_cast<const uint8_t*>(window.data());
      dictionarySize = std::min(window.size(), kDeflateWindowBytes);
      dictionary += window.size() - dictionarySize;
    } else {
      dictionarySize = std::min(begin, kDeflateWindowBytes);
      dictionary = data + begin - dictionarySize;
    }
    return DeflateBlock(data + begin, length, dictionary, dictionarySize, last && i + 1 == blocks,
                        level, inside[i].data(), inside[i].size(), &made[i], &at[i]);
  });
  if (!deflated) return false;
  for (size_t i = 0; i < blocks; ++i) {
    if (cutAt)
      for (size_t offset : at[i]) cutAt->push_back(out->size() + offset);
    out->append(made[i]);
  }
  return true;
}
