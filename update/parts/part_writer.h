// The one way a listed file's content reaches the disk: every way of getting
// it (the whole download, its compressed object, a delta build, a pack member,
// a copy of a file already on the disk) writes it into "<target>.launcher-part"
// through a PartWriter, which hashes what it writes, counts it for the
// reporter, checks the listed size and digest and only then moves the part
// onto the target in one step.
//
//   begin    BeginFresh, BeginResumed or BeginLeftComplete; each first ties
//            the part's name to the entry's content (a link there is removed,
//            a part recorded for another content is deleted:
//            update/part_content.h)
//   write    Write, or a session call that writes into File() and Hasher()
//            itself, told afterwards with TakeSessionBytes
//   commit   Commit (or HoldsListedContent, then Place): size and digest,
//            the move, the part's record forgotten
//   abandon  Abandon: what the attempt counted is taken back, the part kept
//            (its bytes are the content's start, to resume) or deleted
//
// A writer that is neither committed nor abandoned (the run stops) leaves the
// part and what it counted as they are, the part with its content's record.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "net/sha256.h"
#include "platform/fs.h"
#include "update/list/manifest.h"
#include "update/parts/part_outcome.h"
#include "update/parts/progress_ledger.h"

// Where written bytes come from, for the reporter: the network (or a body
// decoded from it), or a file already on the disk.
enum class PartBytes { Fetched, Reused };

enum class PartFate { Keep, Delete };

class PartWriter {
 public:
  // target: the file's place (GameFilePath of the entry's path, or the
  // launcher's ".new"); the part is PartPath(target). shared and reused are
  // the run's counts (update/progress_ledger.h).
  PartWriter(const ManifestEntry& entry, const std::u16string& target,
             std::atomic<int64_t>& shared, std::atomic<int64_t>* reused = nullptr);
  ~PartWriter();
  PartWriter(const PartWriter&) = delete;
  PartWriter& operator=(const PartWriter&) = delete;

  const std::u16string& Target() const { return target_; }
  const std::u16string& Part() const { return part_; }

  // A new part: whatever has its name is removed first, and the entry's
  // content is recorded for it when the file is large (kRecordedPartSize).
  // False when it cannot be made.
  bool BeginFresh();
  // The part a run left goes on from its end: only a regular file with one
  // name, of the launcher's own and shorter than the listed size; its bytes
  // are hashed and counted. Anything else starts a new part. False when the
  // part cannot be opened.
  bool BeginResumed();
  // A part that a run left complete because its move failed (another program
  // held the target): true when it is a file of the launcher's own with the
  // listed size and digest, which Place then moves as it is (counted as the
  // whole size). The size is compared before a byte is read; an empty listed
  // file never counts.
  bool BeginLeftComplete();

  // A new part for a copy of the file already at the target, made while it
  // is read: like BeginFresh, but no content is recorded (the bytes are the
  // old file's, which may not be the listed content) and a record left
  // beside the part goes. False when the part cannot be made.
  bool BeginCopy();

  // Writes, hashes and counts the bytes; false when the part refuses them.
  bool Write(const uint8_t* data, size_t size, PartBytes bytes = PartBytes::Fetched);

  // For a session call that writes, hashes and counts into the part itself
  // (HttpSession::GetToFile and the like): the part's file, its hasher, the
  // shared count it adds to, and its restartWhole.
  plat::File& File() { return file_; }
  Sha256Hasher& Hasher() { return *hasher_; }
  std::atomic<int64_t>& Shared() { return ledger_.Shared(); }
  // A 200 to a resumed request: the part starts afresh (nullptr when it
  // cannot). The session takes back from the shared count what the part held.
  Sha256Hasher* RestartWhole();
  // What such a call wrote and counted by itself (its file count's growth).
  void TakeSessionBytes(int64_t bytes);
  // What a stage wrote through a session call's own writer (which writes and
  // hashes in order without counting): counted here.
  void TakeStageBytes(int64_t bytes, PartBytes kind);

  // The content bytes in the part.
  int64_t Size() const { return size_; }
  ProgressLedger& Ledger() { return ledger_; }

  // Closes the part; whether it holds exactly the listed size and digest.
  bool HoldsListedContent();
  // Moves the checked part onto the target, waiting a while for a program
  // that holds it: Placed, or Failed with CantReplace (the part stays
  // complete for a later run, what it counted stays counted).
  PartOutcome Place();
  // HoldsListedContent, then Place; TryNextSource with wrongContent when the
  // part does not hold the content (it is left for Abandon).
  PartOutcome Commit(const std::u16string& wrongContent);

  // Gives this attempt up: what it counted is taken back and the part closed;
  // Delete removes it, waiting a while for a program that holds it. The
  // record goes once the part is gone; a kept part of the content's first
  // bytes gets its record, to be resumed. False when the part was to go and
  // stays (the next attempt would append to its bytes).
  bool Abandon(PartFate fate);

 private:
  // A link at the part's name goes, and a part recorded for another content.
  void TieToContent();
  // Records the content beside a new part of a large file.
  void RecordWhenLarge();

  const ManifestEntry& entry_;
  std::u16string target_;
  std::u16string part_;
  ProgressLedger ledger_;
  plat::File file_;
  std::unique_ptr<Sha256Hasher> hasher_;
  int64_t size_ = 0;
  std::string leftDigest_;  // of a complete part found left (BeginLeftComplete)
  // The part may have the content's record beside it (update/part_content.h).
  bool recorded_ = false;
  // Its bytes are the content's first ones, so a kept part may be recorded
  // (not so for a copy of the old file).
  bool recordable_ = true;
  // Something had the part's name when the attempt began.
  bool partFound_ = true;
  // A part was begun and is neither placed nor given up.
  bool begun_ = false;
};
