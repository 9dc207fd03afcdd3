/*
 * Ties a partly downloaded file to its content through a small digest record beside it.
 * RecordPartContent writes the record, DropPartOfOtherContent clears away pairs that do not match,
 * and ResumableBytes answers the same question without deleting anything, so it can serve for
 * planning.
 */
#include "update/parts/part_content.h"

#include "base/game_links.h"
#include "base/log.h"
#include "base/text.h"
#include "platform/fs.h"

namespace {

// The digest a record holds, or empty when there is none (or it is not one).
std::string ReadRecord(const std::u16string& record) {
  plat::File file;
  if (!file.Open(record, plat::OpenMode::ReadShared)) return std::string();
  char text[80];
  int64_t got = file.Read(text, sizeof text);
  file.Close();
  // The digest is the first 64 characters; what follows, such as the newline, is ignored. A
  // shorter record counts as none.
  if (got < 64) return std::string();
  std::string digest(text, 64);
  for (char c : digest) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::string();
  }
  return digest;
}

}  // namespace

std::u16string PartContentPath(const std::u16string& part) { return part + kPartContentSuffix; }

bool DropPartOfOtherContent(const std::u16string& part, const ManifestEntry& entry) {
  const std::u16string record = PartContentPath(part);
  plat::FileAttributes attributes;
  if (!plat::QueryAttributes(record, &attributes)) return false;
  // A record left without its part must go, or it would vouch for the next part begun under that
  // name.
  if (!plat::Exists(part)) {
    plat::DeleteFile(record);
    return false;
  }
  const std::string digest = ReadRecord(record);
  // A record that cannot be read as a digest is treated like one for another content: both files
  // are deleted.
  if (!digest.empty() && DigestMatches(entry, digest)) return true;
  LogWrite(u"download %s: the temporary file was started for another content; deleted",
           Utf8ToWide(entry.path));
  // The part goes first: a stop between the two deletions leaves a lone record, which the next
  // call removes.
  plat::DeleteFile(part);
  plat::DeleteFile(record);
  return false;
}

void RecordPartContent(const std::u16string& part, const ManifestEntry& entry) {
  const std::u16string record = PartContentPath(part);
  plat::File file;
  if (!RemoveLeftTemporary(record) || !file.Open(record, plat::OpenMode::CreatePrivate)) return;
  const std::string text = DigestHex(entry) + "\n";
  size_t written = 0;
  const bool ok = file.Write(text.data(), text.size(), &written) && written == text.size();
  file.Close();
  // A short write leaves no record, so the part is not resumed on half a digest.
  if (!ok) plat::DeleteFile(record);
}

int64_t ResumableBytes(const std::u16string& part, const ManifestEntry& entry) {
  plat::FileAttributes attributes;
  if (!plat::QueryAttributes(part, &attributes) || attributes.directory || attributes.link) return 0;
  // Only a shorter part has bytes left to fetch; one of the listed size or more gives 0 before its
  // record is read.
  if (attributes.size >= static_cast<uint64_t>(entry.size)) return 0;
  const std::string digest = ReadRecord(PartContentPath(part));
  if (digest.empty() || !DigestMatches(entry, digest)) return 0;
  return static_cast<int64_t>(attributes.size);
}

void ForgetPartContent(const std::u16string& part) {
  const std::u16string record = PartContentPath(part);
  if (plat::Exists(record)) plat::DeleteFile(record);
}
