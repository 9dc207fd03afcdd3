#include "update/fetch/copy_from_disk.h"

#include <algorithm>
#include <memory>

#include "base/game_links.h"
#include "base/log.h"
#include "base/text.h"
#include "core/status_board.h"
#include "platform/fs.h"
#include "update/fetch/content_on_disk.h"
#include "update/list/game_paths.h"
#include "update/parts/part_writer.h"

namespace {

constexpr size_t kCopyBlock = 1u << 20;

// A relative path as the log shows it, "/" between folders.
std::u16string Shown(const std::u16string& fullPath) {
  std::u16string shown = RelativeToGameFolder(fullPath);
  std::replace(shown.begin(), shown.end(), u'\\', u'/');
  return shown;
}

// Copies source into a fresh part of the writer. TryNextSource (why names what
// went wrong) and Stopped leave the part to the caller to abandon.
PartOutcome CopyIntoPart(const std::u16string& source, const ManifestEntry& entry,
                         PartWriter& writer) {
  const bool begun = writer.BeginFresh();
  plat::FileAttributes attributes;
  plat::File in;
  plat::OpenFileFacts facts;
  if (!plat::QueryAttributes(source, &attributes) || attributes.link || attributes.directory ||
      attributes.special || !in.Open(source, plat::OpenMode::ReadSequential) ||
      !in.Facts(&facts) || !IsOwnPlainFile(facts) ||
      facts.size != static_cast<uint64_t>(entry.size)) {
    return PartOutcome::TryNextSource(u"not a file of the launcher's own of the listed size");
  }
  if (!begun) return PartOutcome::TryNextSource(NamedError(ErrorCode::CantWriteTemporary));
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[kCopyBlock]);
  int64_t left = entry.size;
  while (left > 0) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(left, kCopyBlock));
    if (in.Read(buffer.get(), want) != static_cast<int64_t>(want)) {
      return PartOutcome::TryNextSource(u"can't read it");
    }
    if (!writer.Write(buffer.get(), want, PartBytes::Reused)) {
      return PartOutcome::TryNextSource(NamedError(ErrorCode::CantWriteTemporary));
    }
    left -= static_cast<int64_t>(want);
    if (RunStopRequested()) return PartOutcome::Stopped();
  }
  // More bytes than listed (the source grew since it was opened) is no copy.
  char extra;
  if (in.Read(&extra, 1) != 0) return PartOutcome::TryNextSource(u"it is longer than listed");
  return writer.Commit(u"the copy has the wrong digest");
}

}  // namespace

PartOutcome CopyFromDisk(ContentOnDisk& onDisk, const ManifestEntry& entry,
                         std::atomic<int64_t>& sharedBytes, std::atomic<int64_t>* reusedBytes) {
  const std::u16string source = onDisk.SourceFor(entry);
  if (RunStopRequested()) return PartOutcome::Stopped();
  if (source.empty()) return PartOutcome::TryNextSource(std::u16string());
  const std::u16string target = GameFilePath(entry.path);
  // The download says why when a folder on the way is a link.
  if (!CreateParentFolders(target)) return PartOutcome::TryNextSource(std::u16string());

  PartWriter writer(entry, target, sharedBytes, reusedBytes);
  const PartOutcome copy = CopyIntoPart(source, entry, writer);
  if (copy.end == PartEnd::Placed) {
    LogWrite(u"copied %s from %s", Utf8ToWide(entry.path), Shown(source));
  }
  if (copy.end == PartEnd::Placed || copy.end == PartEnd::Failed) return copy;
  writer.Abandon(PartFate::Delete);
  if (copy.end == PartEnd::Stopped) return copy;
  onDisk.Refuse(source);
  LogWrite(u"copy %s from %s: %s; downloading the file", Utf8ToWide(entry.path), Shown(source),
           copy.Why());
  return copy;
}
