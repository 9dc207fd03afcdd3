/*
 * Encodes one content against its base as a single zstd frame. Each call has its own context; the
 * parameters and the prefix are set before the one compression, and the first error skips the
 * remaining steps and is returned as text.
 */
#include "tools/publish/patch_make.h"

#include <zstd.h>

#include <algorithm>
#include <memory>

#include "update/delta/patch_format.h"

namespace {

struct FreeContext {
  void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};

// One more than the highest bit of the larger size: the window then holds
// the whole base behind any byte of the content.
int WindowLogFor(size_t base, size_t content) {
  size_t larger = std::max<size_t>(std::max(base, content), 1);
  int bits = 0;
  while (larger >>= 1) ++bits;
  // For two sizes of 1000, bits is 9 and the window 2^11 = 2048 bytes, enough for both together;
  // kPatchMostWindowLog caps it for large ones.
  return std::clamp(bits + 2, static_cast<int>(ZSTD_WINDOWLOG_MIN), kPatchMostWindowLog);
}

}  // namespace

std::string MakePatch(std::string_view base, std::string_view content, int level,
                      std::string* patch) {
  std::unique_ptr<ZSTD_CCtx, FreeContext> context(ZSTD_createCCtx());
  if (!context) return "no memory for the encoder";
  const int windowLog = WindowLogFor(base.size(), content.size());
  size_t code = ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, level);
  if (!ZSTD_isError(code))
    code = ZSTD_CCtx_setParameter(context.get(), ZSTD_c_windowLog, windowLog);
  if (!ZSTD_isError(code))
    code = ZSTD_CCtx_setParameter(context.get(), ZSTD_c_enableLongDistanceMatching, 1);
  if (!ZSTD_isError(code)) code = ZSTD_CCtx_setParameter(context.get(), ZSTD_c_contentSizeFlag, 1);
  // zstd keeps a reference and no copy, so base must stay alive until ZSTD_compress2 returns.
  if (!ZSTD_isError(code)) code = ZSTD_CCtx_refPrefix(context.get(), base.data(), base.size());
  if (ZSTD_isError(code)) return std::string("zstd: ") + ZSTD_getErrorName(code);
  // With room for the worst case, the frame fits in one call; the string is cut to the real length
  // afterwards.
  patch->resize(ZSTD_compressBound(content.size()));
  code = ZSTD_compress2(context.get(), patch->data(), patch->size(), content.data(),
                        content.size());
  if (ZSTD_isError(code)) return std::string("zstd: ") + ZSTD_getErrorName(code);
  patch->resize(code);
  return std::string();
}
