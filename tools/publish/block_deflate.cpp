#include "tools/publish/block_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/thread_work.h"

std::string ZlibHeader() { return std::string("\x78\x9c", 2); }

std::string ZlibTrailer(uint32_t adler) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((adler >> (24 - 8 * i)) & 0xFF);
  return bytes;
}

namespace {

// One block as raw deflate, primed with dictionary; false when zlib fails.
bool DeflateBlock(const uint8_t* data, size_t size, const uint8_t* dictionary,
                  size_t dictionarySize, bool ends, int level, std::string* out) {
  z_stream z;
  std::memset(&z, 0, sizeof z);
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  bool good = dictionarySize == 0 ||
              deflateSetDictionary(&z, dictionary, static_cast<uInt>(dictionarySize)) == Z_OK;
  if (good) {
    // The bound of one deflate call, and room for the sync flush's empty block.
    out->resize(deflateBound(&z, static_cast<uLong>(size)) + 16);
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = reinterpret_cast<Bytef*>(&(*out)[0]);
    z.avail_out = static_cast<uInt>(out->size());
    const int status = deflate(&z, ends ? Z_FINISH : Z_SYNC_FLUSH);
    good = (ends ? status == Z_STREAM_END : status == Z_OK) && z.avail_in == 0 && z.avail_out > 0;
    out->resize(out->size() - z.avail_out);
  }
  deflateEnd(&z);
  return good;
}

}  // namespace

bool DeflateBlocks(const uint8_t* data, size_t size, const std::string& window, bool last,
                   int threads, int level, std::string* out) {
  const size_t blocks = std::max<size_t>(1, (size + kDeflateBlockBytes - 1) / kDeflateBlockBytes);
  std::vector<std::string> made(blocks);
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
                        level, &made[i]);
  });
  if (!deflated) return false;
  for (const std::string& block : made) out->append(block);
  return true;
}
