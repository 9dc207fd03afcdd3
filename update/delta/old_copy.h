// The old copy a delta build takes its unchanged stretches from, and the stage
// that puts them into a request's answer: the old copy's bytes join the
// output on their way down to the part, never by a call back up into the
// build. Each stretch is counted by the part writer as reused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/fs.h"
#include "update/delta/delta_plan.h"

class PartWriter;

// Writes bytes into the part in output order: the part writer's own Write,
// or a session call's writer between the parts of a multipart answer.
using PartPut = std::function<bool(const uint8_t*, size_t)>;

class OldCopy {
 public:
  bool Open(const std::u16string& path) { return file_.Open(path, plat::OpenMode::ReadShared); }
  void Close() { file_.Close(); }

  // Copies the copied piece's bytes (length bytes from its oldOffset) into
  // the writer's part, 1 MiB at a time. False with *problem (CantReadOldFile,
  // CantWriteTemporary), or when QuitRequested is
  // set (problem left as it was).
  bool CopyInto(PartWriter& writer, const DeltaPiece& piece, Error* problem);
  // The same through put, which writes (and counts) each block.
  bool CopyThrough(const PartPut& put, const DeltaPiece& piece, Error* problem);

 private:
  plat::File file_;
  std::vector<uint8_t> buffer_;
};

// A request's beforePart (HttpSession::GetRangesToFile) for a step of several
// ranges: before part i > 0, the copied pieces between the step's fetched
// pieces i - 1 and i go through the session's put, so that the part is written
// and hashed in output order.
class BetweenPartsStage {
 public:
  BetweenPartsStage(const DeltaStep& step, OldCopy& old, PartWriter& writer)
      : step_(step), old_(old), writer_(writer) {}

  bool operator()(size_t part, const PartPut& put);

  // A copy failed (the request then ends as a failed write): why.
  bool Failed() const { return failed_; }
  const Error& Problem() const { return problem_; }

 private:
  const DeltaStep& step_;
  OldCopy& old_;
  PartWriter& writer_;
  size_t next_ = 0;  // the step's first piece not yet in the part or asked for
  bool failed_ = false;
  Error problem_;
};
