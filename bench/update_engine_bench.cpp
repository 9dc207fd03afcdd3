// The update engine's costs, printed beside anchors measured in the same run
// (run through bench/update_engine_bench.py, which adds the outside anchors):
//
//   update_engine_bench check DIR COUNT        cached check vs bare attribute queries
//   update_engine_bench repair DIR             hash every file of DIR's list (seconds)
//   update_engine_bench download ADDRESS DIR   DownloadFile of DIR's list (seconds)
//   update_engine_bench memory DIR COUNT       peak memory of reading a list of COUNT
//                                              entries and checking it
//
// DIR/list.txt holds "path size sha256" lines for the repair and download
// modes (written by the script); the check modes make their own files.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "core/process_values.h"
#include "net/http_session.h"
#include "platform/fs.h"
#include "update/download.h"
#include "update/hash_cache.h"
#include "update/manifest.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::u16string CorePath(std::string path) {
  std::filesystem::create_directories(path);
  if (!path.empty() && path.back() != '/') path += '/';
  std::u16string wide = Utf8ToWide(path);
  for (char16_t& unit : wide) {
    if (unit == u'/') unit = u'\\';
  }
  return wide;
}

std::vector<ManifestEntry> ReadList(const std::string& dir) {
  std::vector<ManifestEntry> entries;
  std::ifstream in(dir + "/list.txt");
  ManifestEntry entry;
  while (in >> entry.path >> entry.size >> entry.sha256) entries.push_back(entry);
  return entries;
}

// COUNT small files in 100 folders, listed with their real digests.
std::vector<ManifestEntry> MakeSmallFiles(const std::string& dir, int count) {
  std::vector<ManifestEntry> entries;
  std::atomic<int64_t> ignored{0};
  for (int i = 0; i < count; ++i) {
    ManifestEntry entry;
    entry.path = "d" + std::to_string(i % 100) + "/f" + std::to_string(i) + ".bin";
    std::u16string full = GameFilePath(entry.path);
    plat::FileAttributes attributes;
    if (!plat::QueryAttributes(full, &attributes)) {
      CreateParentFolders(full);
      plat::File file;
      std::string content = "file " + std::to_string(i);
      size_t written = 0;
      if (file.Open(full, plat::OpenMode::WriteTruncate)) file.Write(content.data(), content.size(), &written);
    }
    plat::QueryAttributes(full, &attributes);
    entry.size = static_cast<int64_t>(attributes.size);
    entries.push_back(entry);
  }
  return entries;
}

int Check(const std::string& dir, int count) {
  std::vector<ManifestEntry> entries = MakeSmallFiles(dir, count);
  std::atomic<int64_t> counter{0};
  for (ManifestEntry& entry : entries) entry.sha256 = CheckLocalFile(entry, true, counter);  // fills the cache
  double bestBare = 1e9, bestCheck = 1e9;
  for (int round = 0; round < 5; ++round) {
    auto start = Clock::now();
    uint64_t sum = 0;
    for (const ManifestEntry& entry : entries) {
      plat::FileAttributes attributes;
      if (plat::QueryAttributes(GameFilePath(entry.path), &attributes)) sum += attributes.size;
    }
    bestBare = std::min(bestBare, Since(start));
    start = Clock::now();
    int differing = 0;
    for (const ManifestEntry& entry : entries) {
      if (CheckLocalFile(entry, false, counter) != entry.sha256) ++differing;
    }
    bestCheck = std::min(bestCheck, Since(start));
    if (differing != 0 || sum == 0) {
      std::fprintf(stderr, "check found %d differing files\n", differing);
      return 1;
    }
  }
  std::printf("check of %d cached files: %.4f s; bare attribute queries: %.4f s; ratio %.2f (aim <= 1.5)\n",
              count, bestCheck, bestBare, bestCheck / bestBare);
  return 0;
}

int Repair(const std::string& dir) {
  std::vector<ManifestEntry> entries = ReadList(dir);
  std::atomic<int64_t> counter{0};
  auto start = Clock::now();
  for (const ManifestEntry& entry : entries) {
    if (CheckLocalFile(entry, true, counter) != entry.sha256) {
      std::fprintf(stderr, "digest differs: %s\n", entry.path.c_str());
      return 1;
    }
  }
  std::printf("%.6f %lld\n", Since(start), static_cast<long long>(counter.load()));
  return 0;
}

int Download(const std::string& address, const std::string& dir) {
  std::vector<ManifestEntry> entries = ReadList(dir);
  HttpSession session;
  if (!session.Open(Utf8ToWide(address))) return 1;
  std::atomic<int64_t> counter{0};
  std::u16string error;
  auto start = Clock::now();
  for (const ManifestEntry& entry : entries) {
    if (!DownloadFile(session, entry, counter, error)) {
      std::fprintf(stderr, "%s\n", WideToUtf8(error).c_str());
      return 1;
    }
  }
  std::printf("%.6f %lld\n", Since(start), static_cast<long long>(counter.load()));
  return 0;
}

long PeakKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

int Memory(const std::string& dir, int count) {
  long before = PeakKiB();
  std::vector<ManifestEntry> made = MakeSmallFiles(dir, count);
  std::atomic<int64_t> counter{0};
  std::ostringstream body;
  body << R"({"format":1,"build":"bench","files":[)";
  for (size_t i = 0; i < made.size(); ++i) {
    body << (i ? "," : "") << R"({"path":")" << made[i].path << R"(","size":)" << made[i].size
         << R"(,"sha256":")" << std::string(64, 'a') << "\"}";
  }
  body << "]}";
  Manifest manifest;
  if (!ReadManifest(body.str(), &manifest)) return 1;
  LoadHashCache();
  for (const ManifestEntry& entry : manifest.entries) CheckLocalFile(entry, false, counter);
  SaveHashCache();
  std::printf("peak memory with a %d-entry list: %ld KiB (%ld KiB before the list)\n", count,
              PeakKiB(), before);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "check" && argc == 4) {
    GameFolder = CorePath(argv[2]);
    return Check(argv[2], std::atoi(argv[3]));
  }
  if (mode == "repair" && argc == 3) {
    GameFolder = CorePath(argv[2]);
    return Repair(argv[2]);
  }
  if (mode == "download" && argc == 4) {
    GameFolder = CorePath(argv[3]);
    return Download(argv[2], argv[3]);
  }
  if (mode == "memory" && argc == 4) {
    GameFolder = CorePath(argv[2]);
    return Memory(argv[2], std::atoi(argv[3]));
  }
  std::fprintf(stderr, "usage: see the top of update_engine_bench.cpp\n");
  return 2;
}
