/*
 * Streams one zstd frame to a callback, block by block, and holds it to the expected size in three
 * ways: by the size the frame names, by a running total, and by where the frame ends.
 */
#include "update/delta/patch_decode.h"

#include <zstd.h>

#include <memory>
#include <vector>

#include "base/text.h"
#include "update/delta/patch_format.h"

namespace {

struct FreeContext {
  void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

std::u16string ZstdWhy(size_t code) {
  return u"the patch does not decode (" + Utf8ToWide(ZSTD_getErrorName(code)) + u")";
}

}  // namespace

bool DecodePatch(std::string_view base, std::string_view patch, int64_t outputSize,
                 const PatchPut& put, std::u16string* why) {
  // Zstd's answers for an unknown size and for an unreadable header are the two largest values of
  // the type, so they match no real outputSize.
  const unsigned long long named = ZSTD_getFrameContentSize(patch.data(), patch.size());
  if (named != static_cast<unsigned long long>(outputSize)) {
    *why = u"the patch names another size";
    return false;
  }
  std::unique_ptr<ZSTD_DCtx, FreeContext> context(ZSTD_createDCtx());
  if (!context) {
    *why = u"no memory to decode the patch";
    return false;
  }
  size_t code = ZSTD_DCtx_setParameter(context.get(), ZSTD_d_windowLogMax, kPatchMostWindowLog);
  // The prefix is referenced, not copied: base must stay in memory until the last block is
  // decoded.
  if (!ZSTD_isError(code)) code = ZSTD_DCtx_refPrefix(context.get(), base.data(), base.size());
  if (ZSTD_isError(code)) {
    *why = ZstdWhy(code);
    return false;
  }
  std::vector<uint8_t> block(ZSTD_DStreamOutSize());
  ZSTD_inBuffer in{patch.data(), patch.size(), 0};
  int64_t given = 0;
  size_t left = 1;  // what the frame still needs; 0 once it ended
  while (left != 0) {
    ZSTD_outBuffer out{block.data(), block.size(), 0};
    left = ZSTD_decompressStream(context.get(), &out, &in);
    if (ZSTD_isError(left)) {
      *why = ZstdWhy(left);
      return false;
    }
    given += static_cast<int64_t>(out.pos);
    // Checked before put, so that no block reaching past the listed size is written.
    if (given > outputSize) {
      *why = u"the patch gives more bytes than listed";
      return false;
    }
    if (out.pos > 0 && !put(block.data(), out.pos)) {
      *why = u"the part refused the bytes";
      return false;
    }
    // A full block may mean that decoded bytes still wait in the context; only spare room with no
    // input left shows that the patch was cut short.
    if (left != 0 && in.pos == in.size && out.pos < out.size) {
      *why = u"the patch ends early";
      return false;
    }
  }
  if (in.pos != in.size || given != outputSize) {
    *why = in.pos != in.size ? u"the patch goes on after its frame" : u"the patch gives too few bytes";
    return false;
  }
  return true;
}
