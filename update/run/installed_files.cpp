/*
 * Keeps a text record of a file list: a header line with the list's creation value and entry
 * count, then one row per file. Writing compares the header on disk with the one the list would
 * give and replaces the whole record only when they differ. Reading takes the same form back and
 * refuses the record at the first row that does not fit it.
 */
#include "update/run/installed_files.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/game_links.h"
#include "base/log.h"
#include "base/replace_file.h"
#include "core/process_values.h"
#include "platform/fs.h"

namespace {

constexpr std::string_view kMagic = "VORAND-INSTALLED1 ";
constexpr int64_t kLargestRecord = int64_t{1} << 30;

std::string HeaderOf(int64_t created, size_t count) {
  return std::string(kMagic) + std::to_string(created) + " " + std::to_string(count) + "\n";
}

std::u16string RecordPath() { return GameFolder + kInstalledFilesName; }

// The record's first line, or empty when there is no own file to read.
std::string ReadHeader() {
  plat::File file;
  plat::OpenFileFacts facts;
  if (!file.Open(RecordPath(), plat::OpenMode::ReadShared) || !file.Facts(&facts) ||
      !IsOwnPlainFile(facts)) {
    return {};
  }
  // The longest header fits: 18 bytes of magic, two numbers of at most 20 characters, a space and
  // a line feed make 60.
  char buffer[80];
  const int64_t got = file.Read(buffer, sizeof(buffer));
  if (got <= 0) return {};
  const std::string_view text(buffer, static_cast<size_t>(got));
  const size_t end = text.find('\n');
  return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

bool Recordable(std::string_view path) {
  return path.find('\n') == std::string_view::npos && path.find('\r') == std::string_view::npos;
}

}  // namespace

void RecordInstalledFiles(const Manifest& manifest) {
  // The count takes in entries skipped below for their path, so the same list gives the same
  // header next time.
  const std::string header = HeaderOf(manifest.created, manifest.entries.size());
  if (ReadHeader() == header) return;
  const bool saved = ReplaceThroughTemporary(RecordPath(), [&](plat::File& file) {
    std::string block = header;
    size_t written = 0;
    for (const ManifestEntry& entry : manifest.entries) {
      if (!Recordable(entry.path)) continue;
      block += entry.seed ? "s " : "f ";
      block += entry.path;
      block += '\n';
      if (block.size() < (64 << 10)) continue;
      if (!file.Write(block.data(), block.size(), &written)) return false;
      block.clear();
    }
    return file.Write(block.data(), block.size(), &written);
  }, FileReaders::Administrators);
  if (!saved) LogWrite(u"could not save %s", kInstalledFilesName);
}

bool ReadInstalledFiles(InstalledFiles* out) {
  *out = {};
  plat::File file;
  plat::OpenFileFacts facts;
  if (!file.Open(RecordPath(), plat::OpenMode::ReadShared) || !file.Facts(&facts) ||
      !IsOwnPlainFile(facts) || facts.size > static_cast<uint64_t>(kLargestRecord)) {
    return false;
  }
  std::string text;
  char buffer[64 << 10];
  for (int64_t got; (got = file.Read(buffer, sizeof(buffer))) > 0;) {
    text.append(buffer, static_cast<size_t>(got));
    // Checked again while reading, so that memory stays bounded even if more arrives than the size
    // in facts.
    if (static_cast<int64_t>(text.size()) > kLargestRecord) return false;
  }
  if (!std::string_view(text).starts_with(kMagic)) return false;
  size_t line = text.find('\n');
  if (line == std::string::npos) return false;
  // Stops at the space before the count, which is not read here.
  out->created = std::strtoll(text.c_str() + kMagic.size(), nullptr, 10);
  for (size_t start = line + 1; start < text.size(); start = line + 1) {
    line = text.find('\n', start);
    if (line == std::string::npos) return false;  // cut short: no trusted end
    const std::string_view row(text.data() + start, line - start);
    // A row is a kind, a space and at least one byte of path: "s a.cfg" gives a.cfg as a seed. On
    // false, *out may already hold earlier rows, so use it only on true.
    if (row.size() < 3 || (row[0] != 'f' && row[0] != 's') || row[1] != ' ') return false;
    out->files.push_back({std::string(row.substr(2)), row[0] == 's'});
  }
  return true;
}
