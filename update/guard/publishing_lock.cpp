/*
 * Holds an update back while a tool on this PC works on the game files. PublishingLockPresent
 * judges the lock by its last write time and takes its text from ReadLockText;
 * WaitForPublishingLock shows that text while it polls. The lock file is only looked at here,
 * neither changed nor deleted.
 */
#include "update/guard/publishing_lock.h"

#include <cstdint>
#include <string>

#include "base/log.h"
#include "base/text.h"
#include "core/process_values.h"
#include "core/status_board.h"
#include "platform/clock.h"
#include "platform/fs.h"

namespace {

constexpr uint64_t kOneHour = 36000000000ull;  // in 100-ns units
constexpr size_t kLockTextBytes = 255;

// Reads on until the limit or the end, as one read may return less than asked. A file that does
// not open gives an empty text, yet its lock still counts as present.
std::u16string ReadLockText(const std::u16string& path) {
  plat::File file;
  // The tool may keep writing the file; open it without restricting others.
  if (!file.Open(path, plat::OpenMode::ReadSequential)) return {};
  std::string bytes(kLockTextBytes, '\0');
  size_t filled = 0;
  while (filled < kLockTextBytes) {
    const int64_t got = file.Read(bytes.data() + filled, kLockTextBytes - filled);
    if (got <= 0) break;
    filled += static_cast<size_t>(got);
  }
  file.Close();
  bytes.resize(filled);
  while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) bytes.pop_back();
  return Utf8ToWide(bytes);
}

}  // namespace

bool PublishingLockPresent(std::u16string* text) {
  const std::u16string path = GameFolder + u"publishing.lock";
  plat::FileAttributes attributes;
  if (!plat::QueryAttributes(path, &attributes)) return false;
  // The times are unsigned, so the test below compares before it subtracts: a write time in the
  // future would otherwise wrap to a huge age and make the lock look stale.
  const uint64_t now = plat::SystemTimeAsFileTime();
  // A lock not written for more than an hour was left behind by a tool that
  // ended without removing it.
  if (now > attributes.lastWriteTime && now - attributes.lastWriteTime > kOneHour) return false;
  if (text) *text = ReadLockText(path);
  return true;
}

void WaitForPublishingLock() {
  std::u16string text;
  if (!PublishingLockPresent(&text)) return;
  LogWrite(u"waiting: %s is there (%s)", u"publishing.lock", text);
  if (PublishingLockPresent(&text)) {
    while (!RunStopRequested()) {
      SetStatus(u"The game files are being repacked or published on this PC (" + text +
                    u"). Waiting...",
                0);
      // 20 pauses of 100 ms put about 2 seconds between looks, while a stop request is noticed
      // after about 0.1.
      for (int step = 0; step < 20 && !RunStopRequested(); ++step) plat::SleepMs(100);
      if (!PublishingLockPresent(&text)) break;
    }
  }
  // Also reached when the file still exists but has gone more than an hour without a write.
  if (!RunStopRequested()) LogWrite(u"%s gone: updating", u"publishing.lock");
}
