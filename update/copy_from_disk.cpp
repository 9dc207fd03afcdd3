/*
 * Builds a listed file from bytes already on the disk and puts it in place only once its size and
 * digest match the manifest entry. CopyFromDisk asks ContentOnDisk for a source, which may mean
 * waiting for an earlier entry, and CopyIntoPart then streams that source into the part. The
 * progress counters grow during the copy, so an attempt that breaks off has to give back exactly
 * what it added.
 */
#include "update/copy_from_disk.h"

#include <algorithm>
#include <memory>

#include "base/game_links.h"
#include "base/log.h"
#include "base/text.h"
#include "core/status_board.h"
#include "net/sha256.h"
#include "platform/fs.h"
#include "update/content_on_disk.h"
#include "update/download.h"
#include "update/game_paths.h"
#include "update/part_content.h"

namespace {

constexpr size_t kCopyBlock = 1u << 20;

// A relative path as the log shows it, "/" between folders.
std::u16string Shown(const std::u16string& fullPath) {
  std::u16string shown = RelativeToGameFolder(fullPath);
  std::replace(shown.begin(), shown.end(), u'\\', u'/');
  return shown;
}

// Unusable covers trouble writing the part as well as trouble with the source; either way the
// caller falls back to fetching.
enum class Copy { Done, Unusable, Quit };

// Copies source into the part, counting and hashing as it goes; Done only for
// exactly the listed size and digest. *problem names what went wrong.
Copy CopyIntoPart(const std::u16string& source, const std::u16string& part,
                  const ManifestEntry& entry, std::atomic<int64_t>& sharedBytes,
                  std::atomic<int64_t>* reusedBytes, int64_t* counted, std::u16string* problem) {
  plat::FileAttributes attributes;
  plat::File in;
  plat::OpenFileFacts facts;
  // The facts are taken from the opened file, so they hold for the bytes read below even if the
  // path was replaced after its attributes were queried.
  if (!plat::QueryAttributes(source, &attributes) || attributes.link || attributes.directory ||
      attributes.special || !in.Open(source, plat::OpenMode::ReadSequential) ||
      !in.Facts(&facts) || !IsOwnPlainFile(facts) ||
      facts.size != static_cast<uint64_t>(entry.size)) {
    *problem = u"not a file of the launcher's own of the listed size";
    return Copy::Unusable;
  }
  plat::File out;
  // Offset 0, never a resume: the hasher starts empty and has to see every byte of the part.
  if (!OpenPartForWriting(part, 0, out)) {
    *problem = u"can't write the temporary file";
    return Copy::Unusable;
  }
  RecordPartContent(part, entry);
  Sha256Hasher hasher;
  std::unique_ptr<char[]> buffer(new char[kCopyBlock]);
  int64_t left = entry.size;
  while (left > 0) {
    // An entry of 2,621,440 bytes is read as 1,048,576 twice and then 524,288; an empty one skips
    // the loop and only has its digest checked.
    const size_t want = static_cast<size_t>(std::min<int64_t>(left, kCopyBlock));
    const int64_t got = in.Read(buffer.get(), want);
    if (got != static_cast<int64_t>(want)) {
      *problem = u"can't read it";
      return Copy::Unusable;
    }
    size_t written = 0;
    if (!out.Write(buffer.get(), want, &written) || written != want) {
      *problem = u"can't write the temporary file";
      return Copy::Unusable;
    }
    hasher.Feed(buffer.get(), want);
    sharedBytes.fetch_add(got);
    if (reusedBytes) reusedBytes->fetch_add(got);
    *counted += got;
    left -= got;
    if (QuitRequested.load()) return Copy::Quit;
  }
  // More bytes than listed (the source grew since it was opened) is no copy.
  char extra;
  if (in.Read(&extra, 1) != 0) {
    *problem = u"it is longer than listed";
    return Copy::Unusable;
  }
  if (!DigestMatches(entry, hasher.FinishHex())) {
    *problem = u"the copy has the wrong digest";
    return Copy::Unusable;
  }
  return Copy::Done;
}

}  // namespace

DiskCopy CopyFromDisk(ContentOnDisk& onDisk, const ManifestEntry& entry,
                      std::atomic<int64_t>& sharedBytes, std::atomic<int64_t>* reusedBytes,
                      std::u16string* error) {
  const std::u16string source = onDisk.SourceFor(entry);
  // Must come before the empty check: quitting ends the wait in SourceFor, and an empty answer
  // would otherwise pass for Fetch.
  if (QuitRequested.load()) return DiskCopy::Quit;
  if (source.empty()) return DiskCopy::Fetch;
  const std::u16string target = GameFilePath(entry.path);
  const std::u16string part = PartPath(target);
  if (!CreateParentFolders(target)) return DiskCopy::Fetch;  // the download says why
  RemoveLinkedTemporary(part);

  int64_t counted = 0;
  std::u16string problem;
  const Copy copy =
      CopyIntoPart(source, part, entry, sharedBytes, reusedBytes, &counted, &problem);
  if (copy == Copy::Done) {
    if (!PutPartInPlace(part, target, error)) return DiskCopy::Failed;
    LogWrite(u"copied %s from %s", Utf8ToWide(entry.path), Shown(source));
    return DiskCopy::Copied;
  }
  // A copy that breaks off in its third block has counted 2,097,152 bytes, and that much is taken
  // back.
  sharedBytes.fetch_sub(counted);
  if (reusedBytes) reusedBytes->fetch_sub(counted);
  // While the part can't be removed, its record stays to describe it.
  if (plat::DeleteFile(part) || !plat::Exists(part)) ForgetPartContent(part);
  // Quitting says nothing about the source, so it is not refused.
  if (copy == Copy::Quit) return DiskCopy::Quit;
  onDisk.Refuse(source);
  LogWrite(u"copy %s from %s: %s; downloading the file", Utf8ToWide(entry.path), Shown(source),
           problem);
  return DiskCopy::Fetch;
}
