// What it costs to put freshly written files on the disk before the digest
// cache vouches for them: one flush per file (serially and on six threads, as
// six downloads would) against one flush of the volume, on many small files
// and on one large file. The anchor is writing the same bytes without any
// flush, measured in the same run.
//
// usage: flush_bench FOLDER [SMALL_COUNT [SMALL_BYTES [LARGE_MIB]]]
// Prints one line per measurement: "<what> <seconds>".
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "platform/fs.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

bool WriteOne(const std::u16string& path, const std::vector<char>& block, size_t bytes) {
  plat::File file;
  if (!file.Open(path, plat::OpenMode::WriteTruncate)) return false;
  for (size_t done = 0; done < bytes;) {
    size_t piece = bytes - done < block.size() ? bytes - done : block.size();
    if (!file.Write(block.data(), piece, nullptr)) return false;
    done += piece;
  }
  return true;
}

// Writes count files of bytes each into a new folder below root; their paths.
std::vector<std::u16string> WriteSet(const std::u16string& root, const char16_t* name, int count,
                                     size_t bytes, const std::vector<char>& block) {
  const std::u16string folder = root + name + u"\\";
  plat::CreateFolder(root + name);
  std::vector<std::u16string> paths;
  for (int i = 0; i < count; ++i) {
    paths.push_back(folder + Utf8ToWide("f" + std::to_string(i) + ".bin"));
    if (!WriteOne(paths.back(), block, bytes)) {
      std::fprintf(stderr, "cannot write a file\n");
      std::exit(1);
    }
  }
  return paths;
}

bool FlushEach(const std::vector<std::u16string>& paths, int threads) {
  std::atomic<size_t> next{0};
  std::atomic<bool> ok{true};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (size_t i = next++; i < paths.size(); i = next++) {
        if (!plat::FlushFile(paths[i])) ok = false;
      }
    });
  }
  for (std::thread& thread : pool) thread.join();
  return ok;
}

void Report(const char* what, double seconds, bool ok) {
  std::printf("%-40s %.3f%s\n", what, seconds, ok ? "" : " (refused)");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: flush_bench FOLDER [SMALL_COUNT [SMALL_BYTES [LARGE_MIB]]]\n");
    return 2;
  }
  std::u16string root = Utf8ToWide(argv[1]);
  for (char16_t& unit : root) {
    if (unit == u'/') unit = u'\\';
  }
  if (root.back() != u'\\') root += u'\\';
  const int count = argc > 2 ? std::atoi(argv[2]) : 10000;
  const size_t small = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 4096;
  const size_t large = (argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 1024) << 20;
  std::vector<char> block(1 << 20);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + 7);

  // Anything dirty before the start is not counted against the volume flush.
  plat::FlushVolume(root);

  auto start = std::chrono::steady_clock::now();
  std::vector<std::u16string> anchor = WriteSet(root, u"anchor", count, small, block);
  Report("small: write, no flush (anchor)", Seconds(start), true);

  std::vector<std::u16string> each = WriteSet(root, u"each", count, small, block);
  start = std::chrono::steady_clock::now();
  bool ok = FlushEach(each, 1);
  Report("small: flush per file, 1 thread", Seconds(start), ok);

  std::vector<std::u16string> each6 = WriteSet(root, u"each6", count, small, block);
  start = std::chrono::steady_clock::now();
  ok = FlushEach(each6, 6);
  Report("small: flush per file, 6 threads", Seconds(start), ok);

  std::vector<std::u16string> volume = WriteSet(root, u"volume", count, small, block);
  start = std::chrono::steady_clock::now();
  ok = plat::FlushVolume(root);
  Report("small: one flush of the volume", Seconds(start), ok);

  start = std::chrono::steady_clock::now();
  WriteSet(root, u"large_anchor", 1, large, block);
  Report("large: write, no flush (anchor)", Seconds(start), true);
  plat::FlushVolume(root);

  std::vector<std::u16string> big = WriteSet(root, u"large_each", 1, large, block);
  start = std::chrono::steady_clock::now();
  ok = FlushEach(big, 1);
  Report("large: flush the file", Seconds(start), ok);

  WriteSet(root, u"large_volume", 1, large, block);
  start = std::chrono::steady_clock::now();
  ok = plat::FlushVolume(root);
  Report("large: one flush of the volume", Seconds(start), ok);
  return 0;
}
