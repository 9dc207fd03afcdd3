#include "update/parts/part_writer.h"

#include <algorithm>
#include <vector>

#include "base/game_links.h"
#include "base/held_file_retry.h"
#include "base/log.h"
#include "platform/private_file.h"
#include "update/list/game_paths.h"
#include "update/parts/part_content.h"

namespace {

constexpr size_t kResumeBlock = 1 << 20;

// Feeds the bytes already in a part to the hasher, in 1 MiB blocks; their
// count (0 when there is no such file). Only a regular file with one name,
// owned by the administrators, not marked read-only (the launcher never marks
// a part; Windows would refuse to go on writing it) and shorter than the
// whole file (listedSize) is resumed, its size compared before a byte is
// read; anything else at the name is removed (never followed), the hasher
// starts afresh and the count is 0.
int64_t ResumePart(const std::u16string& part, int64_t listedSize,
                   std::unique_ptr<Sha256Hasher>& hasher) {
  hasher = std::make_unique<Sha256Hasher>();
  plat::FileAttributes attributes;
  if (!plat::QueryAttributes(part, &attributes)) return 0;
  // Only a part of the launcher's own is resumed, and only one shorter than
  // the whole file: both are known from the open file before a byte is read.
  plat::File file;
  plat::OpenFileFacts facts;
  const bool opened = !attributes.link && !attributes.special && !attributes.directory &&
                      !attributes.readOnly && file.Open(part, plat::OpenMode::ReadShared) &&
                      file.Facts(&facts);
  if (opened && facts.plainFile && facts.links == 1 && !facts.administratorsOwn) {
    LogWrite(u"removed %s (another user's file; a temporary file is always made afresh)",
             RelativeToGameFolder(part));
  }
  int64_t offset = 0;
  if (opened && IsOwnPlainFile(facts) && facts.size < static_cast<uint64_t>(listedSize)) {
    std::vector<char> block(kResumeBlock);
    const int64_t size = static_cast<int64_t>(facts.size);
    while (offset < size) {
      int64_t got = file.Read(block.data(), static_cast<size_t>(
                                                std::min<int64_t>(size - offset, kResumeBlock)));
      if (got <= 0) break;
      hasher->Feed(block.data(), static_cast<size_t>(got));
      offset += got;
    }
    if (offset == size) return offset;
  }
  file.Close();
  RemoveLeftTemporary(part);
  hasher = std::make_unique<Sha256Hasher>();
  return 0;
}

// Opens the part to go on writing: with offset 0 as a new file (whatever has
// the name is removed first), otherwise the resumed part, only while it is
// still a file of the launcher's own holding offset bytes.
bool OpenPartForWriting(const std::u16string& part, int64_t offset, plat::File& file,
                        bool mayBeThere = true) {
  if (offset == 0) {
    // Nothing had the name a moment ago: a file made since fails the open.
    if (mayBeThere) RemoveLeftTemporary(part);
    return file.Open(part, plat::OpenMode::CreatePrivate);
  }
  plat::OpenFileFacts facts;
  if (file.Open(part, plat::OpenMode::AppendCreate) && file.Facts(&facts) &&
      IsOwnPlainFile(facts) && facts.size == static_cast<uint64_t>(offset)) {
    return true;
  }
  file.Close();
  return false;
}

// Moves a verified part onto the target, waiting a while for a program that
// holds the target; false with *error CantReplace when it stays.
bool PutPartInPlace(const std::u16string& part, const std::u16string& target, bool recorded,
                    Error* error) {
  // The part was the administrators' alone; the file it becomes is read by
  // the game and the player as every other file of the folder.
  if (!plat::GiveFolderRights(part)) {
    LogWrite(u"%s: could not give the file the game folder's rights (system error %u); it stays "
             u"readable by the administrators only",
             RelativeToGameFolder(target), plat::LastError());
  }
  plat::SetNormalAttributes(target);
  if (RetryWhileHeld(target, [&] { return plat::MoveFileReplaceWriteThrough(part, target); })) {
    if (recorded) ForgetPartContent(part);
    return true;
  }
  *error = SystemError(ErrorCode::CantReplace, "MoveFileReplaceWriteThrough", target);
  return false;
}

// Deletes a part whose bytes are of no use, waiting a while for a program that
// holds it. False when it stays.
bool DeletePart(const std::u16string& part) {
  auto remove = [&] {
    if (plat::DeleteFile(part)) return true;
    const uint32_t code = plat::LastError();
    if (!plat::Exists(part)) return true;
    plat::RestoreLastError(code);
    return false;
  };
  return RetryWhileHeld(part, remove);
}

// The digest of a left part of the listed size that is a file of the
// launcher's own, or empty. A part that another user made, or that has a
// second name, would keep its owner's rights through the move (ResumePart
// then removes it); a FIFO reports no size either.
std::string LeftCompleteDigest(const std::u16string& part, const ManifestEntry& entry) {
  plat::FileAttributes attributes;
  if (entry.size <= 0 || !plat::QueryAttributes(part, &attributes) || attributes.link ||
      attributes.directory || attributes.special ||
      attributes.size != static_cast<uint64_t>(entry.size)) {
    return std::string();
  }
  plat::File file;
  plat::OpenFileFacts facts;
  if (!file.Open(part, plat::OpenMode::ReadShared) || !file.Facts(&facts) ||
      !IsOwnPlainFile(facts) || facts.size != static_cast<uint64_t>(entry.size)) {
    return std::string();
  }
  file.Close();
  return HashFile(part);
}

}  // namespace

PartWriter::PartWriter(const ManifestEntry& entry, const std::u16string& target,
                       std::atomic<int64_t>& shared, std::atomic<int64_t>* reused)
    : entry_(entry), target_(target), part_(PartPath(target)), ledger_(shared, reused),
      hasher_(std::make_unique<Sha256Hasher>()) {}

PartWriter::~PartWriter() {
  file_.Close();
  // The run stops with the part begun: it stays for the next run to resume.
  if (begun_ && size_ > 0 && recordable_ && !recorded_) RecordPartContent(part_, entry_);
}

void PartWriter::TieToContent() {
  file_.Close();
  leftDigest_.clear();
  recordable_ = true;
  begun_ = false;
  plat::FileAttributes attributes;
  partFound_ = plat::QueryAttributes(part_, &attributes);
  if (partFound_ && attributes.link) RemoveLinkedTemporary(part_);
  recorded_ = DropPartOfOtherContent(part_, entry_);
}

void PartWriter::RecordWhenLarge() {
  if (entry_.size < kRecordedPartSize || recorded_) return;
  RecordPartContent(part_, entry_);
  recorded_ = true;
}

bool PartWriter::BeginFresh() {
  TieToContent();
  hasher_ = std::make_unique<Sha256Hasher>();
  size_ = 0;
  RecordWhenLarge();
  begun_ = OpenPartForWriting(part_, 0, file_, partFound_);
  if (!begun_ && recorded_ && !plat::Exists(part_)) ForgetPartContent(part_);
  return begun_;
}

bool PartWriter::BeginCopy() {
  TieToContent();
  if (recorded_) ForgetPartContent(part_);
  recorded_ = false;
  recordable_ = false;
  hasher_ = std::make_unique<Sha256Hasher>();
  size_ = 0;
  begun_ = OpenPartForWriting(part_, 0, file_, partFound_);
  return begun_;
}

bool PartWriter::BeginResumed() {
  TieToContent();
  size_ = 0;
  // Only a part with the content's record is resumed; any other starts over.
  const int64_t offset = ResumePart(part_, recorded_ ? entry_.size : 0, hasher_);
  if (offset == 0) RecordWhenLarge();
  if (!OpenPartForWriting(part_, offset, file_, partFound_)) {
    if (recorded_ && !plat::Exists(part_)) ForgetPartContent(part_);
    return false;
  }
  begun_ = true;
  size_ = offset;
  ledger_.Count(offset);
  return true;
}

bool PartWriter::BeginLeftComplete() {
  TieToContent();
  leftDigest_ = LeftCompleteDigest(part_, entry_);
  if (leftDigest_.empty()) return false;
  size_ = entry_.size;
  if (!HoldsListedContent()) {
    leftDigest_.clear();
    size_ = 0;
    return false;
  }
  ledger_.Count(entry_.size);
  return true;
}

bool PartWriter::Write(const uint8_t* data, size_t size, PartBytes bytes) {
  size_t written = 0;
  if (!file_.Write(data, size, &written) || written != size) return false;
  hasher_->Feed(data, size);
  TakeStageBytes(static_cast<int64_t>(size), bytes);
  return true;
}

Sha256Hasher* PartWriter::RestartWhole() {
  file_.Close();
  if (!OpenPartForWriting(part_, 0, file_)) return nullptr;
  RecordPartContent(part_, entry_);
  recorded_ = true;
  hasher_ = std::make_unique<Sha256Hasher>();
  ledger_.NoteCounted(-size_);
  size_ = 0;
  return hasher_.get();
}

void PartWriter::TakeSessionBytes(int64_t bytes) {
  size_ += bytes;
  ledger_.NoteCounted(bytes);
}

void PartWriter::TakeStageBytes(int64_t bytes, PartBytes kind) {
  size_ += bytes;
  if (kind == PartBytes::Reused) {
    ledger_.CountReused(bytes);
  } else {
    ledger_.Count(bytes);
  }
}

bool PartWriter::HoldsListedContent() {
  file_.Close();
  if (size_ != entry_.size) return false;
  return DigestMatches(entry_, leftDigest_.empty() ? hasher_->FinishHex() : leftDigest_);
}

PartOutcome PartWriter::Place() {
  file_.Close();
  Error error;
  if (PutPartInPlace(part_, target_, recorded_, &error)) {
    recorded_ = false;
    begun_ = false;
    return PartOutcome::Placed();
  }
  return PartOutcome::Failed(error);
}

PartOutcome PartWriter::Commit(const std::u16string& wrongContent) {
  if (!HoldsListedContent()) return PartOutcome::TryNextSource(wrongContent);
  return Place();
}

bool PartWriter::Abandon(PartFate fate) {
  file_.Close();
  ledger_.TakeBack();
  const bool gone = fate == PartFate::Keep || DeletePart(part_);
  begun_ = false;
  if (!plat::Exists(part_)) {
    if (recorded_) ForgetPartContent(part_);
    recorded_ = false;
  } else if (fate == PartFate::Keep && recordable_ && !recorded_) {
    RecordPartContent(part_, entry_);
    recorded_ = true;
  }
  return gone;
}
