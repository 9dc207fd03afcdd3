// The lines pack shows on stderr while it works.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A size as the summaries show it ("1.2 MB").
std::string SizeText(int64_t bytes);

// One progress line on stderr, rewritten in place; a final call ends it.
class ProgressLine {
 public:
  explicit ProgressLine(const char* what) : what_(what) {}
  void Show(size_t files, size_t totalFiles, int64_t bytes, int64_t totalBytes);
  void End();

 private:
  const char* what_;
};

// "storing: 3/5 files, 1.2 MB of 7.4 MB, 1/2 chunk indexes", rewritten in place.
void ShowStoring(size_t files, size_t totalFiles, int64_t bytes, int64_t totalBytes,
                 size_t indexes, size_t totalIndexes);
