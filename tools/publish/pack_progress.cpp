/*
 * Formats the progress of a pack and writes it to stderr, returning to the start of the same line
 * each time until End moves on to a new one.
 */
#include "tools/publish/pack_progress.h"

#include <cstdio>

#include "base/text.h"

std::string SizeText(int64_t bytes) { return WideToUtf8(FormatSize(bytes)); }

void ProgressLine::Show(size_t files, size_t totalFiles, int64_t bytes, int64_t totalBytes) {
  // The trailing spaces cover what is left of a slightly longer previous text.
  std::fprintf(stderr, "\r%s: %zu/%zu files, %s of %s   ", what_, files, totalFiles,
               SizeText(bytes).c_str(), SizeText(totalBytes).c_str());
  std::fflush(stderr);
}

void ProgressLine::End() {
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

void ShowStoring(size_t files, size_t totalFiles, int64_t bytes, int64_t totalBytes,
                 size_t indexes, size_t totalIndexes) {
  std::fprintf(stderr, "\rstoring: %zu/%zu files, %s of %s, %zu/%zu chunk indexes   ", files,
               totalFiles, SizeText(bytes).c_str(), SizeText(totalBytes).c_str(), indexes,
               totalIndexes);
  // Without a newline the text could otherwise wait in a buffer.
  std::fflush(stderr);
}
