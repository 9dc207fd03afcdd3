#include "update/check/fresh_files.h"

#include <vector>

#include "base/game_links.h"
#include "base/log.h"
#include "platform/fs.h"
#include "update/check/hash_cache.h"
#include "update/list/game_paths.h"
#include "update/parts/part_writer.h"

namespace {

constexpr size_t kCopyBlock = 1 << 20;

// The link goes and, for one on the way, a real folder takes its place.
// False when the link stays.
bool RemoveListedLink(const std::u16string& link, bool folder) {
  if (!plat::RemoveLink(link)) {
    LogWrite(u"could not remove the link %s (error %lu)", RelativeToGameFolder(link),
             static_cast<unsigned long>(plat::LastError()));
    return false;
  }
  LogWrite(u"removed the link %s (the game's files are never reached through one)",
           RelativeToGameFolder(link));
  if (folder) plat::CreateFolder(link);
  return true;
}

void LogCopyFailed(const std::u16string& target, const char16_t* what, uint32_t code) {
  LogWrite(u"could not make %s anew: %s (error %lu); it is downloaded instead",
           RelativeToGameFolder(target),
           plat::IsDiskFullError(code) ? u"the drive is full" : what,
           static_cast<unsigned long>(code));
}

}  // namespace

void RemoveLinksOfListedPaths(const Manifest& manifest) {
  FoldersSeen folders;
  for (const ManifestEntry& entry : manifest.entries) {
    const std::u16string path = GameFilePath(entry.path);
    std::u16string link;
    // Each link on the way in turn: below a folder made anew nothing is left.
    while (WayTo(path, folders, &link) == Way::Link) {
      if (!RemoveListedLink(link, true)) break;
    }
    if (IsLink(path)) RemoveListedLink(path, false);
  }
}

bool MakeAnewWhileHashing(const ManifestEntry& entry, std::atomic<int64_t>& checkedBytes) {
  const std::u16string target = GameFilePath(entry.path);
  plat::File source;
  plat::OpenFileFacts facts;
  if (!source.Open(target, plat::OpenMode::ReadSequential) || !source.Facts(&facts) ||
      !facts.plainFile || facts.links != 1 || facts.size != static_cast<uint64_t>(entry.size)) {
    checkedBytes.fetch_add(entry.size);
    return false;
  }
  PartWriter writer(entry, target, checkedBytes);
  if (!writer.BeginCopy()) {
    LogCopyFailed(target, u"its temporary file cannot be made", plat::LastError());
    writer.Abandon(PartFate::Delete);
    checkedBytes.fetch_add(entry.size);
    return false;
  }
  std::vector<uint8_t> block(kCopyBlock);
  for (;;) {
    const int64_t got = source.Read(block.data(), block.size());
    if (got == 0) break;
    const uint32_t code = plat::LastError();
    if (got < 0 || !writer.Write(block.data(), static_cast<size_t>(got))) {
      LogCopyFailed(target, got < 0 ? u"it cannot be read" : u"its copy cannot be written",
                    got < 0 ? code : plat::LastError());
      writer.Abandon(PartFate::Delete);
      checkedBytes.fetch_add(entry.size);
      return false;
    }
  }
  source.Close();
  if (!writer.HoldsListedContent()) {
    writer.Abandon(PartFate::Delete);
    checkedBytes.fetch_add(entry.size);
    return false;
  }
  // A move the old file's holder keeps failing leaves the complete part for
  // the download, which puts it in place when it can (BeginLeftComplete).
  if (writer.Place().end != PartEnd::Placed) return false;
  RecordDownloadedFile(entry);
  return true;
}
