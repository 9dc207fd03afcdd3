#include "settings/launcher_rate.h"

#include <algorithm>
#include <string_view>

#include "base/game_links.h"
#include "base/held_file_retry.h"
#include "base/log.h"
#include "base/replace_file.h"
#include "base/text.h"
#include "core/process_values.h"
#include "platform/fs.h"

namespace {

constexpr int64_t kSteps[] = {0, 1024, 2048, 5120, 10240, 20480, 51200};
constexpr std::string_view kKey = "maxrate=";

struct Line {
  size_t start = 0;
  size_t valueEnd = 0;  // before the blanks and line end
  size_t end = 0;       // after the line end
};

// The line that decides the limit: the last one that begins with the key and
// has a byte of value before its trailing blanks.
bool WinningLine(const std::string& text, Line* found) {
  bool any = false;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    size_t valueEnd = end;
    while (valueEnd > start && std::string_view(" \r\n\t").find(text[valueEnd - 1]) !=
                                   std::string_view::npos) {
      --valueEnd;
    }
    if (valueEnd - start > kKey.size() && text.compare(start, kKey.size(), kKey) == 0) {
      *found = {start, valueEnd, end};
      any = true;
    }
    start = end;
  }
  return any;
}

std::u16string ConfigPath() { return GameFolder + u"launcher.cfg"; }

// An operator's launcher.cfg is a few lines: a larger file is no such file.
constexpr size_t kLargestConfig = 1 << 20;

enum class ReadOutcome { Whole, TooLarge, Failed };

ReadOutcome ReadWhole(plat::File& file, std::string* text) {
  char block[4096];
  for (;;) {
    const int64_t got = file.Read(block, sizeof block);
    if (got == 0) return ReadOutcome::Whole;
    if (got < 0) return ReadOutcome::Failed;
    text->append(block, static_cast<size_t>(got));
    if (text->size() > kLargestConfig) return ReadOutcome::TooLarge;
  }
}

// launcher.cfg's bytes (none when there is no file); false when there is one
// that the panel may not edit or read (the reason logged).
bool ReadEditableConfig(std::string* text) {
  const std::u16string path = ConfigPath();
  plat::FileAttributes attributes;
  if (!plat::QueryAttributes(path, &attributes)) return true;
  const char16_t* refusal = nullptr;
  plat::File file;
  plat::OpenFileFacts facts;
  if (attributes.link) {
    refusal = u"it is a link";
  } else if (attributes.readOnly) {
    refusal = u"it is marked read-only";
  } else if (!file.Open(path, plat::OpenMode::ReadShared) || !file.Facts(&facts)) {
    refusal = u"it cannot be read";
  } else if (!IsOwnPlainFile(facts)) {
    refusal = u"it is no plain file of this account's with one name";
  }
  if (!refusal) {
    const ReadOutcome read = ReadWhole(file, text);
    if (read == ReadOutcome::Whole) return true;
    refusal = read == ReadOutcome::TooLarge ? u"it is larger than 1 MiB" : u"it cannot be read";
  }
  LogWrite(u"the speed limit was not saved: launcher.cfg is left as it is (%s)", refusal);
  return false;
}

}  // namespace

std::span<const int64_t> RateSteps() { return kSteps; }

int64_t StepRate(int64_t kib, int direction) {
  if (direction > 0) {
    for (int64_t step : kSteps)
      if (step > kib) return step;
    return std::max(kib, kSteps[std::size(kSteps) - 1]);
  }
  for (size_t i = std::size(kSteps); i-- > 0;)
    if (kSteps[i] < kib) return kSteps[i];
  return 0;
}

int64_t MaxRateInConfig(const std::string& text) {
  Line line;
  if (!WinningLine(text, &line)) return 0;
  const std::string value = text.substr(line.start + kKey.size(),
                                        line.valueEnd - line.start - kKey.size());
  return std::max<int64_t>(0, PlainDecimal(Utf8ToWide(value), 9));
}

std::string WithMaxRate(const std::string& text, int64_t kib) {
  const std::string value = std::to_string(kib);
  Line line;
  if (WinningLine(text, &line)) {
    // The blanks after the old value go with it; the line end stays.
    size_t keep = line.valueEnd;
    while (keep < line.end && text[keep] != '\r' && text[keep] != '\n') ++keep;
    return text.substr(0, line.start + kKey.size()) + value + text.substr(keep);
  }
  const size_t firstEnd = text.find('\n');
  const bool crlf = firstEnd != std::string::npos && firstEnd > 0 && text[firstEnd - 1] == '\r';
  const std::string lineEnd = crlf ? "\r\n" : "\n";
  std::string edited = text;
  if (!edited.empty() && edited.back() != '\n') edited += lineEnd;
  return edited + std::string(kKey) + value + lineEnd;
}

int64_t ReadLauncherMaxRate() {
  std::string text;
  plat::File file;
  if (!file.Open(ConfigPath(), plat::OpenMode::ReadShared)) return 0;
  // Of a file too large to be the operator's, what its first MiB says.
  ReadWhole(file, &text);
  return MaxRateInConfig(text);
}

bool SaveLauncherMaxRate(int64_t kib) {
  std::string text;
  if (!ReadEditableConfig(&text)) return false;
  const std::u16string target = ConfigPath();
  const std::u16string saving = target + u".saving";
  const std::string bytes = WithMaxRate(text, kib);
  const bool written = WriteFlushedTemporary(saving, [&](plat::File& file) {
    size_t count = 0;
    return file.Write(bytes.data(), bytes.size(), &count);
  });
  HeldRetryLimits limits;
  limits.endsOnQuit = false;
  if (!written || !RetryWhileHeld(target, [&] {
        return plat::MoveFileReplaceWriteThrough(saving, target);
      }, limits)) {
    plat::DeleteFile(saving);
    LogWrite(u"the speed limit was not saved: launcher.cfg could not be written");
    return false;
  }
  LogWrite(u"speed limit saved: maxrate=%lld in launcher.cfg", kib);
  return true;
}
