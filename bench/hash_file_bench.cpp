// Hashes one file with HashFile and prints "<digest> <seconds>".
#include <chrono>
#include <cstdio>
#include <string>

#include "base/text.h"
#include "net/sha256.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: hash_file_bench FILE\n");
    return 2;
  }
  std::u16string path = Utf8ToWide(argv[1]);
  for (char16_t& unit : path) {
    if (unit == u'/') unit = u'\\';
  }
  auto start = std::chrono::steady_clock::now();
  std::string digest = HashFile(path);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // An empty digest ends the run with exit status 1 and nothing on standard output, so a reader of
  // the output never takes a time for a file that gave no digest.
  if (digest.empty()) return 1;
  std::printf("%s %.6f\n", digest.c_str(), seconds);
  return 0;
}
