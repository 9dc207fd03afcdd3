// delta_bench ADDRESS GAME_DIR PATH SIZE SHA256 CHUNKS: one DownloadFile of a
// listed file whose old copy is at GAME_DIR/PATH, from the file server at
// ADDRESS; prints "seconds reused fetched built" (built 1 when the file was
// made from its old copy). Run by bench/delta_bench.py beside zsync and casync.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/text.h"
#include "core/process_values.h"
#include "net/http_session.h"
#include "update/delta/delta_download.h"
#include "update/fetch/download.h"
#include "update/list/manifest.h"

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: delta_bench ADDRESS GAME_DIR PATH SIZE SHA256 CHUNKS\n");
    return 2;
  }
  std::string folder = argv[2];
  if (folder.back() != '/') folder += '/';
  GameFolder = Utf8ToWide(folder);
  for (char16_t& unit : GameFolder) {
    if (unit == u'/') unit = u'\\';
  }
  Manifest list;
  AppendEntry(list, argv[3], std::atoll(argv[4]), argv[5], false, argv[6]);
  HttpSession session;
  if (!session.Open(Utf8ToWide(argv[1]))) return 1;
  std::atomic<int64_t> counter{0}, reused{0};
  DeltaReport report;
  report.reusedBytes = &reused;
  std::u16string error;
  auto start = std::chrono::steady_clock::now();
  bool done = DownloadFile(session, list.entries[0], counter, &error, &report);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!done) {
    std::fprintf(stderr, "%s\n", WideToUtf8(error).c_str());
    return 1;
  }
  std::printf("%.6f %lld %lld %d\n", seconds, static_cast<long long>(report.reused),
              static_cast<long long>(report.fetched), report.built ? 1 : 0);
  return 0;
}
