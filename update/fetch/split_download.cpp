/*
 * Fetches one large file in byte ranges over one or more HTTP connections into a single part file.
 * FetchSplit resumes or starts the part and its record, queues the missing ranges and has the
 * file's own connection work through them. Once a range is answered properly the fill is posted on
 * a board, and further connections join through Help. PlacedSink writes each body at its place,
 * Settle records the result or puts the rest back, and HashFrontier hashes the stretches in file
 * order. Conclude comes last and decides what becomes of the part.
 */
#include "update/fetch/split_download.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "base/counted.h"
#include "base/format.h"
#include "base/log.h"
#include "base/text.h"
#include "core/status_board.h"
#include "net/body_chains.h"
#include "net/http_result.h"
#include "net/http_session.h"
#include "platform/fs.h"
#include "update/fetch/split_board.h"
#include "update/parts/filled_ranges.h"
#include "update/parts/part_writer.h"

namespace {

// Attempts at one range, over whichever connections take it.
constexpr int kRangeAttempts = 3;
// A left part resumed without the run's connections: its gaps in ranges of
// at most this.
constexpr int64_t kResumeRangeBytes = 16 << 20;
constexpr size_t kHashBlock = 1 << 20;
// The bodies a session's rate is measured from (MeasuredLink).
constexpr int64_t kMeasuredBodyBytes = 256 << 10;

// A range, or what is left of one after a break: Settle then moves offset past the bytes written
// and raises failures, so the limit on attempts follows the range from connection to connection.
struct RangeTask {
  int64_t offset = 0;
  int64_t length = 0;
  int failures = 0;
};

// There is no value for success: a fill that runs out of ranges without trouble still says
// Running, and Conclude then goes by the hashed length and the content.
enum class FillEnd { Running, Refused, Failed, Stopped, CantWrite };

// The ranges still to fetch: the gaps between the stretches done, cut into
// ranges of at most rangeBytes.
std::deque<RangeTask> RangesLeft(int64_t size, const std::vector<FilledSpan>& done,
                                 int64_t rangeBytes) {
  // The spans must come in order of offset, and rangeBytes must be above 0 or the cut never
  // advances. With a size of 10 MiB, spans 0-3 and 5-6 MiB done and ranges of 2 MiB, the queue
  // becomes 3-5, 6-8 and 8-10 MiB.
  std::deque<RangeTask> ranges;
  int64_t at = 0;
  auto cut = [&](int64_t end) {
    while (at < end) {
      const int64_t length = std::min(rangeBytes, end - at);
      ranges.push_back({at, length, 0});
      at += length;
    }
  };
  for (const FilledSpan& span : done) {
    cut(span.offset);
    at = span.end();
  }
  cut(size);
  return ranges;
}

class SplitFill;

// The last stage of a range's answer: each piece written at its place.
class PlacedSink final : public BodyStage {
 public:
  PlacedSink(SplitFill& fill, const RangeTask& task, std::atomic<int64_t>& shared)
      : BodyStage(nullptr), fill_(fill), task_(task), shared_(shared) {}
  bool Head(const AnswerHead& head) override;
  bool Piece(const uint8_t* data, size_t size) override;
  int64_t Got() const { return got_; }

 private:
  SplitFill& fill_;
  const RangeTask task_;
  std::atomic<int64_t>& shared_;
  int64_t got_ = 0;
};

// Shared by the connections working on the file. lock_ guards the queue and the results,
// writeLock_ lets one piece at a time into the writer, and ended_ repeats the end as an atomic so
// that a body can check it at each piece without lock_.
class SplitFill final : public SplitWork {
 public:
  SplitFill(const ManifestEntry& entry, PartWriter& writer, SplitBoard* board,
            FilledRangesRecord& record, std::deque<RangeTask> ranges,
            const std::vector<FilledSpan>& done)
      : entry_(entry), writer_(writer), board_(board), record_(record),
        path_(u"/files/" + Utf8ToWide(DigestHex(entry))), pending_(std::move(ranges)) {
    // Stretches from an earlier run go in as if just written, so HashFrontier reads them back from
    // the part and no hash state has to outlive a run.
    for (const FilledSpan& span : done) done_[span.offset] = span.length;
  }

  bool HasRangeToTake(const HttpSession& session) override {
    std::lock_guard<std::mutex> hold(lock_);
    return end_ == FillEnd::Running && !pending_.empty() &&
           std::find(refused_.begin(), refused_.end(), &session) == refused_.end();
  }
  void Help(HttpSession& session) override { Work(session, false); }

  // The file's own connection: works until every range is written and hashed
  // or the fill has ended; then no other connection is inside it.
  void Run(HttpSession& session);

  bool Write(int64_t offset, const uint8_t* data, size_t size) {
    std::lock_guard<std::mutex> hold(writeLock_);
    return writer_.WriteAt(offset, data, size);
  }
  // A range was answered with its bytes: the other connections may join.
  void Answered() {
    // The exchange lets a single caller post, however many ranges are answered at once. Without a
    // board posted_ stays false, so a test of posted_ elsewhere also guards the use of board_.
    if (!board_ || posted_.exchange(true)) return;
    board_->Post(this);
  }
  bool Ended() const { return ended_.load(); }

  // End, Why, Whole, Connections and Requests take no lock: they are for the time after Run has
  // returned.
  FillEnd End() const { return end_; }
  const std::u16string& Why() const { return why_; }
  bool Whole() const { return frontier_ == entry_.size; }
  int Connections() const { return static_cast<int>(sessions_.size()); }
  int64_t Requests() const { return requests_; }

 private:
  // own: the file's own connection, whose failures are the file's; a further
  // connection that the server turns away leaves the file to the others.
  void Work(HttpSession& session, bool own);
  bool Take(RangeTask* task);
  // Whether the connection goes on with the file's ranges.
  bool Settle(HttpSession& session, bool own, const RangeTask& task, int status, int64_t got);
  void EndWith(FillEnd end, std::u16string why);
  void HashFrontier();

  const ManifestEntry& entry_;
  PartWriter& writer_;
  SplitBoard* const board_;
  FilledRangesRecord& record_;
  const std::u16string path_;
  std::atomic<bool> posted_{false};
  std::atomic<bool> ended_{false};
  std::mutex writeLock_;

  std::mutex lock_;  // everything below
  std::condition_variable settled_;
  std::deque<RangeTask> pending_;
  std::map<int64_t, int64_t> done_;  // written, not yet hashed: offset to length
  int64_t frontier_ = 0;             // the bytes from the start hashed
  bool hashing_ = false;
  // Ranges handed out by Take and not yet settled; each may still come back to the queue.
  int inFlight_ = 0;
  FillEnd end_ = FillEnd::Running;
  std::u16string why_;
  std::vector<const HttpSession*> sessions_;  // that fetched a range
  std::vector<const HttpSession*> refused_;   // further connections turned away
  int64_t requests_ = 0;
  plat::File reader_;  // the part read back for hashing, by the hashing thread
};

bool PlacedSink::Head(const AnswerHead& head) {
  // A negative length is not compared; Piece then cuts off whatever goes past the range.
  if (head.contentLength >= 0 && head.contentLength != task_.length) {
    return Stop(BodyStop::Parts, kHttpBadParts,
                FormatWide(u"the answer holds %lld bytes for a range of %lld",
                           static_cast<long long>(head.contentLength),
                           static_cast<long long>(task_.length)));
  }
  fill_.Answered();
  return true;
}

bool PlacedSink::Piece(const uint8_t* data, size_t size) {
  // This is how a body under way learns that another connection ended the fill. What it has
  // written by then is still recorded by Settle.
  if (fill_.Ended()) return Stop(BodyStop::Quit, kHttpStopped);
  // Bytes past the range belong to another one and must not be written. With 1,040,000 of
  // 1,048,576 bytes in place, a piece of 16,384 gives 8,576, and the body is then stopped as
  // having enough, with its status kept.
  const int64_t taken = std::min<int64_t>(static_cast<int64_t>(size), task_.length - got_);
  if (!fill_.Write(task_.offset + got_, data, static_cast<size_t>(taken))) {
    // Read at once, before another system call can replace the error code.
    const uint32_t error = plat::LastError();
    Stop(BodyStop::Write, kHttpStopped);
    Outcome().writeError = error;
    return false;
  }
  got_ += taken;
  shared_.fetch_add(taken, std::memory_order_relaxed);
  if (taken < static_cast<int64_t>(size)) return Stop(BodyStop::Enough, Outcome().status);
  return true;
}

void SplitFill::Run(HttpSession& session) {
  HashFrontier();  // the stretch from the start that a left part holds
  for (;;) {
    Work(session, true);
    std::unique_lock<std::mutex> hold(lock_);
    // An empty queue is not the end, since a range in flight on another connection may come back
    // and this one must then take it. Settle puts a range back under the same hold that lowers
    // inFlight_, so the count cannot reach 0 with a range about to return. After a failure the
    // wait still lasts until the others have settled.
    settled_.wait(hold, [&] {
      return (inFlight_ == 0 && !hashing_) || (end_ == FillEnd::Running && !pending_.empty());
    });
    if (end_ == FillEnd::Running && !pending_.empty()) continue;
    break;
  }
  if (posted_) board_->Withdraw(this);
}

void SplitFill::Work(HttpSession& session, bool own) {
  RangeTask task;
  for (bool going = true; going && Take(&task);) {
    // The last byte of an HTTP range is inclusive: 1,048,576 bytes from offset 1,048,576 are asked
    // for as 1048576-2097151.
    HttpRequest request{.path = path_, .ranges = {{task.offset, task.offset + task.length - 1}}};
    PlacedSink sink(*this, task, writer_.Shared());
    FileChainFront front(
        sink, {.takesWhole = false, .rateLimit = session.rateLimit, .stall = session.stall});
    const int status = session.Send(request, front.First());
    going = Settle(session, own, task, status, sink.Got());
  }
}

bool SplitFill::Take(RangeTask* task) {
  std::lock_guard<std::mutex> hold(lock_);
  if (end_ != FillEnd::Running || pending_.empty()) return false;
  *task = pending_.front();
  pending_.pop_front();
  ++inFlight_;
  return true;
}

// Called with lock_ held. The first end wins, so later failures that follow from it do not hide
// the cause. Clearing the queue stops further takes, and ended_ stops the bodies under way at
// their next piece.
void SplitFill::EndWith(FillEnd end, std::u16string why) {
  if (end_ != FillEnd::Running) return;
  end_ = end;
  why_ = std::move(why);
  pending_.clear();
  ended_ = true;
}

bool SplitFill::Settle(HttpSession& session, bool own, const RangeTask& task, int status,
                       int64_t got) {
  bool putBack = false;
  bool going = true;
  {
    std::lock_guard<std::mutex> hold(lock_);
    --inFlight_;
    ++requests_;
    // The bytes of a broken range count too. The remainder put back below starts exactly where
    // this stretch ends, so the hashing finds both, one after the other.
    if (got > 0) {
      writer_.TakeSessionBytes(got);
      done_[task.offset] = got;
      record_.Add({task.offset, got});
      if (std::find(sessions_.begin(), sessions_.end(), &session) == sessions_.end())
        sessions_.push_back(&session);
    }
    if (got < task.length && end_ == FillEnd::Running) {
      const std::u16string failure = session.LastFailure();
      const std::u16string told = FormatWide(u"status %d", status) +
                                  (failure.empty() ? u"" : u" (" + failure + u")");
      // Asked before the status, so that a run being stopped is not reported as a write failure:
      // Piece gives kHttpStopped when a write fails.
      if (RunStopRequested()) {
        EndWith(FillEnd::Stopped, u"");
      } else if (status == kHttpStopped) {
        EndWith(FillEnd::CantWrite, told);
      } else if (status == 200) {
        EndWith(FillEnd::Refused, u"the server answers a range with the whole file");
      } else if (!own && got == 0 && status != 206) {
        // A server that takes fewer connections than the run has (nginx's
        // limit_conn answers 503): the range waits for one it takes.
        LogWrite(u"split %s: bytes %lld-%lld: %s on a further connection; it takes no more of "
                 u"the file's ranges",
                 Utf8ToWide(entry_.path), static_cast<long long>(task.offset),
                 static_cast<long long>(task.offset + task.length - 1), told);
        // Put back with failures unchanged, as the refusal concerns the connection and not the
        // range. On a further connection a transport failure before the first byte ends here too;
        // on the file's own it counts as an attempt.
        pending_.push_front(task);
        refused_.push_back(&session);
        putBack = true;
        going = false;
      } else if ((status == kHttpTransportFailure || status == 206) &&
                 task.failures + 1 < kRangeAttempts) {
        LogWrite(u"split %s: bytes %lld-%lld: %s after %s; taken again", Utf8ToWide(entry_.path),
                 static_cast<long long>(task.offset),
                 static_cast<long long>(task.offset + task.length - 1), told,
                 CountedWide(got, u"byte", u"bytes"));
        // A range of 1,000,000 bytes at 4,000,000 that breaks off after 300,000 goes back as
        // 700,000 at 4,300,000 with failures 1. The third break ends the fill, as 2 + 1 is not
        // below kRangeAttempts; progress in between does not reset the count.
        pending_.push_front({task.offset + got, task.length - got, task.failures + 1});
        putBack = true;
      } else {
        EndWith(FillEnd::Failed, FormatWide(u"bytes %lld-%lld: ", static_cast<long long>(task.offset),
                                            static_cast<long long>(task.offset + task.length - 1)) +
                                     told);
      }
    }
  }
  // Done after lock_ is released, because HasRangeToTake locks it and the mutex is not recursive.
  if (putBack && posted_) board_->Changed();
  HashFrontier();
  std::lock_guard<std::mutex> hold(lock_);
  // HashFrontier returns without a notice when another connection is hashing, so without this one
  // Run could sleep on while a range put back waits.
  settled_.notify_all();
  return going;
}

// Feeds the hasher strictly in file order, whatever order the ranges arrive in. If 1-2 MiB is
// written before 0-1 MiB, it waits in done_; once 0-1 MiB is there, one call hashes both and
// frontier_ goes to 2 MiB.
void SplitFill::HashFrontier() {
  std::unique_lock<std::mutex> hold(lock_);
  if (hashing_) return;  // the connection hashing takes these bytes too
  hashing_ = true;
  std::vector<char> block;
  for (;;) {
    // This search and the clearing of hashing_ after the loop share one hold of lock_, so a
    // stretch added meanwhile is either found here or hashed by the connection that added it.
    auto next = done_.find(frontier_);
    if (next == done_.end() || end_ != FillEnd::Running) break;
    const int64_t length = next->second;
    done_.erase(next);
    // Reading and hashing run without lock_, so other connections can take and settle ranges.
    // hashing_ keeps the hasher, reader_ and frontier_ to this thread meanwhile.
    hold.unlock();
    if (block.empty()) block.resize(kHashBlock);
    bool read = reader_.IsOpen() || reader_.Open(writer_.Part(), plat::OpenMode::ReadSequential);
    read = read && reader_.Seek(frontier_);
    for (int64_t left = length; read && left > 0;) {
      const int64_t got =
          reader_.Read(block.data(), static_cast<size_t>(std::min<int64_t>(left, kHashBlock)));
      // The end of the file counts as a failure as well, since the whole stretch was reported
      // written.
      if (got <= 0) {
        read = false;
        break;
      }
      writer_.Hasher().Feed(block.data(), static_cast<size_t>(got));
      left -= got;
    }
    hold.lock();
    if (!read) {
      EndWith(FillEnd::Failed, u"the temporary file cannot be read back");
      break;
    }
    frontier_ += length;
  }
  hashing_ = false;
  if (frontier_ == entry_.size || end_ != FillEnd::Running) reader_.Close();
  settled_.notify_all();
}

// The fill's end, told and turned into the download's outcome.
PartOutcome Conclude(SplitFill& fill, const ManifestEntry& entry, PartWriter& writer,
                     int64_t resumed, std::chrono::steady_clock::time_point began) {
  const std::u16string listedPath = Utf8ToWide(entry.path);
  switch (fill.End()) {
    case FillEnd::Stopped:
      // Neither the part nor the record is touched, so a later run can resume them.
      return PartOutcome::Stopped();
    case FillEnd::CantWrite:
      LogWrite(u"split %s: the temporary file could not be written: %s; it stays for a later run",
               listedPath, fill.Why());
      writer.Abandon(PartFate::Keep);
      return PartOutcome::Failed(NamedError(ErrorCode::CantWrite, writer.Target()));
    case FillEnd::Refused:
    case FillEnd::Failed:
      break;
    case FillEnd::Running:
      if (fill.Whole() && writer.HoldsListedContent()) {
        // A part left complete (its move failed) is taken by its digest alone.
        ForgetFilledRanges(writer.Part());
        const PartOutcome placed = writer.Place();
        if (placed.end == PartEnd::Placed) {
          const double seconds =
              std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
          LogWrite(u"split %s: %s in %s over %s, %.2f s%s", listedPath, FormatSize(entry.size),
                   CountedWide(fill.Requests(), u"range", u"ranges"),
                   CountedWide(fill.Connections(), u"connection", u"connections"), seconds,
                   resumed > 0 ? u", resumed with " + FormatSize(resumed) + u" in place"
                               : std::u16string());
        }
        return placed;
      }
      // Nothing tells which range brought the wrong bytes, so the whole part goes, along with the
      // record that would have it resumed.
      writer.Abandon(PartFate::Delete);
      ForgetFilledRanges(writer.Part());
      return PartOutcome::TryNextSource(u"the ranges do not make the listed content");
  }
  writer.Abandon(PartFate::Delete);
  ForgetFilledRanges(writer.Part());
  return PartOutcome::TryNextSource(fill.Why());
}

}  // namespace

LinkCost SplitLink(const HttpSession& session) {
  const HttpSession::LinkSeen& seen = session.Seen();
  LinkCost link = MeasuredLink(seen.leastAnswerSeconds, seen.bodyBytes, seen.bodySeconds);
  if (seen.bodyBytes < kMeasuredBodyBytes) link.roundTripSeconds = 0;
  return link;
}

bool HasLeftSplitPart(const ManifestEntry& entry, const std::u16string& part) {
  std::vector<FilledSpan> done;
  return entry.size >= kSplitLeastFileBytes && ReadFilledRanges(part, entry, &done);
}

bool WantsSplitDownload(HttpSession& fileServer, const ManifestEntry& entry,
                        const std::u16string& part, SplitChoice* choice) {
  // Nothing smaller is split, nor left by a split: no look at the disk. A
  // server known to refuse ranges is not asked for one.
  if (entry.size < kSplitLeastFileBytes || fileServer.Ranges().refusesRanges) return false;
  SplitBoard* board = SplitBoardFor(fileServer);
  plat::FileAttributes attributes;
  if (plat::QueryAttributes(part, &attributes)) {
    std::vector<FilledSpan> done;
    if (!ReadFilledRanges(part, entry, &done)) {
      // Without a record for this content the part cannot be resumed by ranges; it is left in
      // place and only the record is dropped.
      ForgetFilledRanges(part);
      return false;
    }
    *choice = board ? ChooseSplit(entry.size, 0, board->Connections(), board->Link())
                    : SplitChoice();
    // A choice without a split can have rangeBytes 0, with which RangesLeft would never finish.
    if (choice->rangeBytes <= 0) choice->rangeBytes = kResumeRangeBytes;
    return true;
  }
  // With no part there, a leftover record would name stretches that do not exist.
  ForgetFilledRanges(part);
  if (!board) return false;
  // The link as this connection has measured it, once it has; the run's before.
  const LinkCost link =
      fileServer.Seen().bodyBytes >= kMeasuredBodyBytes ? SplitLink(fileServer) : board->Link();
  const int64_t whole = entry.compressed > 0 ? entry.compressed : entry.size;
  *choice = ChooseSplit(entry.size, whole, board->Connections(), link);
  return choice->connections > 1;
}

PartOutcome FetchSplit(HttpSession& fileServer, const ManifestEntry& entry, PartWriter& writer,
                       const SplitChoice& choice) {
  const auto began = std::chrono::steady_clock::now();
  FilledRangesRecord record;
  std::vector<FilledSpan> done;
  int64_t resumed = 0;
  if (ReadFilledRanges(writer.Part(), entry, &done) && writer.ResumeInPlace() &&
      record.Reopen(writer.Part())) {
    for (const FilledSpan& span : done) resumed += span.length;
    writer.TakeStageBytes(resumed, PartBytes::Fetched);
  } else {
    // The new part holds none of these stretches; kept in the list, they would never be fetched.
    done.clear();
    if (!writer.BeginInPlace() || !record.Start(writer.Part(), entry)) {
      writer.Abandon(PartFate::Delete);
      ForgetFilledRanges(writer.Part());
      return PartOutcome::TryNextSource(NamedError(ErrorCode::CantWriteTemporary));
    }
  }
  // With one connection the board is null and the fill is never posted. If a resumed part lacks
  // nothing, the queue is empty and Run only hashes what is there, sending no request.
  SplitFill fill(entry, writer, choice.connections > 1 ? SplitBoardFor(fileServer) : nullptr,
                 record, RangesLeft(entry.size, done, choice.rangeBytes), done);
  fill.Run(fileServer);
  // Closed before Conclude, which may discard the record.
  record.Close();
  return Conclude(fill, entry, writer, resumed, began);
}
