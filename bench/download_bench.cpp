// Fetches ADDRESS + PATH into OUT with GetToFile and prints
// "<status> <bytes> <digest> <seconds>".
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/text.h"
#include "net/http_session.h"
#include "net/sha256.h"
#include "platform/fs.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: download_bench ADDRESS PATH OUT EXPECTED_SIZE\n");
    return 2;
  }
  std::u16string out = Utf8ToWide(argv[3]);
  for (char16_t& unit : out) {
    if (unit == u'/') unit = u'\\';
  }
  // The clock starts before the session opens and is read after both closes and the digest, so the
  // seconds cover set-up and finishing as well as the transfer.
  auto start = std::chrono::steady_clock::now();
  HttpSession session;
  if (!session.Open(Utf8ToWide(argv[1]))) return 1;
  plat::File file;
  // Opening truncates OUT, so its old content is gone even when the transfer then fails.
  if (!file.Open(out, plat::OpenMode::WriteTruncate)) return 1;
  Sha256Hasher hasher;
  int64_t count = 0;
  std::atomic<int64_t> shared{0};
  int status = GetToFile(session, {.path = Utf8ToWide(argv[2])}, {&file, &hasher, &count, &shared},
                         std::strtoll(argv[4], nullptr, 10));
  file.Close();
  session.Close();
  std::string digest = hasher.FinishHex();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%d %lld %s %.6f\n", status, static_cast<long long>(count), digest.c_str(), seconds);
  // The result line is printed whatever the status, but only 200 exits with 0; a failed open exits
  // with 1 before printing.
  return status == 200 ? 0 : 1;
}
