// The update engine's costs, printed beside anchors measured in the same run
// (run through bench/update_engine_bench.py, which adds the outside anchors):
//
//   update_engine_bench check DIR COUNT        the run's check of cached files vs bare
//                                              attribute queries
//   update_engine_bench repair DIR [THREADS]   the run's repair check of DIR's list
//                                              (seconds; threads as the run picks them
//                                              unless given)
//   update_engine_bench adopt DIR [THREADS]    the check of the run that takes DIR over:
//                                              every file copied while hashed and put in
//                                              place, then the volume flushed (seconds of
//                                              both, threads)
//   update_engine_bench download ADDRESS DIR [CONNECTIONS]
//                                              the run's download of DIR's list over
//                                              CONNECTIONS (default 6) connections (seconds)
//   update_engine_bench cacheload DIR          loading a 64 MiB launcher.cache with and
//                                              without line feeds vs reading its bytes
//
// The peak memory of reading and checking a large list is measured on whole
// launcher runs by the script.
// DIR/list.txt holds "path size sha256" lines for the repair and download
// modes (written by the script); the check modes make their own files.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/text.h"
#include "core/process_values.h"
#include "net/http_session.h"
#include "platform/fs.h"
#include "update/check/file_check.h"
#include "update/check/hash_cache.h"
#include "update/check/parallel_hashing.h"
#include "update/fetch/download.h"
#include "update/fetch/download_plan.h"
#include "update/list/game_paths.h"
#include "update/list/manifest.h"
#include "update/run/launcher_config.h"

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

Manifest ReadList(const std::string& dir) {
  Manifest list;
  std::ifstream in(dir + "/list.txt");
  std::string path, digest;
  int64_t size = 0;
  while (in >> path >> size >> digest) AppendEntry(list, path, size, digest, false);
  return list;
}

// COUNT small files in 100 folders, listed with their real digests.
Manifest MakeSmallFiles(int count) {
  Manifest list;
  std::atomic<int64_t> counter{0};
  for (int i = 0; i < count; ++i) {
    const std::string path = "d" + std::to_string(i % 100) + "/f" + std::to_string(i) + ".bin";
    std::u16string full = GameFilePath(path);
    plat::FileAttributes attributes;
    if (!plat::QueryAttributes(full, &attributes)) {
      CreateParentFolders(full);
      plat::File file;
      std::string content = "file " + std::to_string(i);
      size_t written = 0;
      if (file.Open(full, plat::OpenMode::WriteTruncate)) file.Write(content.data(), content.size(), &written);
    }
    plat::QueryAttributes(full, &attributes);
    AppendEntry(list, path, static_cast<int64_t>(attributes.size), std::string(64, '0'), false);
    // Hashing it fills the cache.
    list.entries.back().sha256 = DigestFromHex(CheckLocalFile(list.entries.back(), true, counter));
  }
  return list;
}

int Check(int count) {
  const Manifest list = MakeSmallFiles(count);
  const std::vector<ManifestEntry>& entries = list.entries;
  double bestBare = 1e9, bestCheck = 1e9, bestSerial = 1e9;
  for (int round = 0; round < 5; ++round) {
    auto start = Clock::now();
    uint64_t sum = 0;
    for (const ManifestEntry& entry : entries) {
      plat::FileAttributes attributes;
      if (plat::QueryAttributes(GameFilePath(entry.path), &attributes)) sum += attributes.size;
    }
    bestBare = std::min(bestBare, Since(start));
    start = Clock::now();
    CheckOutcome outcome;
    CheckAllFiles(list, false, CheckHashThreads(kDefaultConnections), false, &outcome);
    bestCheck = std::min(bestCheck, Since(start));
    start = Clock::now();
    CheckAllFiles(list, false, 1, false, &outcome);  // connections=1
    bestSerial = std::min(bestSerial, Since(start));
    if (!outcome.plan.empty() || sum == 0) {
      std::fprintf(stderr, "check found %zu differing files\n", outcome.plan.size());
      return 1;
    }
  }
  std::printf("check of %d cached files: %.4f s (%.4f s on one thread); bare attribute queries: "
              "%.4f s; ratio %.2f, one thread %.2f (aim <= 1.2)\n",
              count, bestCheck, bestSerial, bestBare, bestCheck / bestBare, bestSerial / bestBare);
  return 0;
}

int Repair(const std::string& dir, int threads) {
  const Manifest list = ReadList(dir);
  if (threads <= 0) threads = CheckHashThreads(kDefaultConnections);
  auto start = Clock::now();
  CheckOutcome outcome;
  CheckAllFiles(list, true, threads, false, &outcome);
  const double seconds = Since(start);
  if (!outcome.plan.empty()) {
    std::fprintf(stderr, "digest differs: %s\n", std::string(outcome.plan[0]->path).c_str());
    return 1;
  }
  std::printf("%.6f %d\n", seconds, threads);
  return 0;
}

// The check of the run that takes the folder over: every file copied while it
// is hashed and put in place, then the volume flushed as the run does.
int Adopt(const std::string& dir, int threads) {
  const Manifest list = ReadList(dir);
  if (threads <= 0) threads = CheckHashThreads(kDefaultConnections);
  auto start = Clock::now();
  CheckOutcome outcome;
  CheckAllFiles(list, false, threads, true, &outcome);
  const double seconds = Since(start);
  start = Clock::now();
  plat::FlushVolume(GameFolder);
  const double flush = Since(start);
  if (!outcome.plan.empty() || outcome.madeAnew.size() != list.entries.size()) {
    std::fprintf(stderr, "not made anew: %zu planned\n", outcome.plan.size());
    return 1;
  }
  std::printf("%.6f %d %.6f\n", seconds, threads, flush);
  return 0;
}

int Download(const std::string& address, const std::string& dir, int connections) {
  const Manifest list = ReadList(dir);
  std::vector<const ManifestEntry*> plan;
  for (const ManifestEntry& entry : list.entries) plan.push_back(&entry);
  HttpSession session;
  if (!session.Open(Utf8ToWide(address))) return 1;
  PlanDownloadOptions options;
  options.connections = connections;
  options.address = Utf8ToWide(address);
  std::atomic<int64_t> counter{0};
  std::u16string error;
  auto start = Clock::now();
  if (!DownloadPlanFiles(session, plan, options, counter, &error)) {
    std::fprintf(stderr, "%s\n", WideToUtf8(error).c_str());
    return 1;
  }
  std::printf("%.6f %lld\n", Since(start), static_cast<long long>(counter.load()));
  return 0;
}

double BestOf(int rounds, const std::function<void()>& work) {
  double best = 1e9;
  for (int round = 0; round < rounds; ++round) {
    auto start = Clock::now();
    work();
    best = std::min(best, Since(start));
  }
  return best;
}

int CacheLoad(const std::string& dir) {
  constexpr size_t kSize = size_t{64} << 20;
  // Lines as SaveHashCache writes them, and the same bytes without line feeds
  // (every piece of 1023 bytes then read as a line of its own).
  std::string lines;
  for (int i = 0; lines.size() < kSize; ++i) {
    lines += "123456:133500000000000000\t" + std::string(64, 'a') + "\tdata\\f" +
             std::to_string(i) + ".bin\n";
  }
  lines.resize(kSize);
  std::string flat = lines;
  for (char& c : flat) {
    if (c == '\n') c = 'x';
  }
  const std::u16string path = HashCacheFilePath();
  auto write = [&](const std::string& content) {
    plat::File file;
    size_t written = 0;
    return file.Open(path, plat::OpenMode::WriteTruncate) &&
           file.Write(content.data(), content.size(), &written);
  };
  auto load = [] {
    HashCache.clear();
    LoadHashCache();
  };
  auto readBytes = [&] {
    plat::File file;
    std::vector<char> buffer(1 << 16);
    if (file.Open(path, plat::OpenMode::ReadShared)) {
      while (file.Read(buffer.data(), buffer.size()) > 0) {
      }
    }
  };
  if (!write(lines)) return 1;
  const double withLines = BestOf(3, load);
  const size_t lineEntries = HashCache.size();
  if (!write(flat)) return 1;
  const double withoutLines = BestOf(3, load);
  const double bytesOnly = BestOf(3, readBytes);
  std::printf("load of a 64 MiB launcher.cache: %.3f s with line feeds (%zu entries), %.3f s "
              "without any (%zu entries); reading its bytes: %.3f s\n",
              withLines, lineEntries, withoutLines, HashCache.size(), bytesOnly);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "check" && argc == 4) {
    GameFolder = CorePath(argv[2]);
    return Check(std::atoi(argv[3]));
  }
  if (mode == "repair" && (argc == 3 || argc == 4)) {
    GameFolder = CorePath(argv[2]);
    return Repair(argv[2], argc == 4 ? std::atoi(argv[3]) : 0);
  }
  if (mode == "adopt" && (argc == 3 || argc == 4)) {
    GameFolder = CorePath(argv[2]);
    return Adopt(argv[2], argc == 4 ? std::atoi(argv[3]) : 0);
  }
  if (mode == "download" && (argc == 4 || argc == 5)) {
    GameFolder = CorePath(argv[3]);
    return Download(argv[2], argv[3], argc == 5 ? std::atoi(argv[4]) : kDefaultConnections);
  }
  if (mode == "cacheload" && argc == 3) {
    GameFolder = CorePath(argv[2]);
    return CacheLoad(argv[2]);
  }
  std::fprintf(stderr, "usage: see the top of update_engine_bench.cpp\n");
  return 2;
}
