// How fast each file server of a run delivers, measured as the run goes, and
// which one the next piece of work (a file, or a range of a large file) should
// come from. One record for the whole run, shared by its connections.
//
// Each piece goes to the server that ranks first. A server moves above the one
// before it when its measured rate (bytes over seconds of the answers' bodies,
// recent answers weighing most) is more than a quarter higher, or when it is
// measured and that one is not yet; a server whose last try failed moves below
// every server whose last try did not. So that the figures stay current, each
// other server now and then gets a piece large enough to measure (and not too
// large to wait for): one never measured at once, a slower one less often the
// slower it is, a failing one after a wait that doubles with each failure.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// The list's server and the mirrors as the log shows them (without secrets).
std::vector<std::u16string> ShownAddresses(const std::u16string& first,
                                           const std::vector<std::u16string>& mirrors);

class SourceSpeed {
 public:
  // The servers' addresses as the log shows them, the list's server first.
  explicit SourceSpeed(std::vector<std::u16string> shownAddresses);

  size_t Count() const { return shown_.size(); }

  // The servers to try a piece of pieceBytes from: the one it should come
  // from first, then the others as they rank. A piece too small to measure,
  // or over 32 MiB, never goes to a server for its figure's sake.
  std::vector<size_t> Order(int64_t pieceBytes);

  // How a try of a piece on a server ended. bodyBytes and bodySeconds: what
  // the session measured of the try's answers (HttpSession::Seen). files: 1
  // for a whole file, 0 for a range of one.
  void Delivered(size_t source, int64_t pieceBytes, int files, int64_t bodyBytes,
                 double bodySeconds);
  // The server failed the piece in a way another server may help.
  void Failed(size_t source);
  // The try ended for a reason of this computer's (a write, quitting).
  void Abandoned(size_t source);

  // The order the servers rank in now, best first.
  std::vector<size_t> Ranking();
  // Bytes per second measured of a server; 0 before its first measure.
  double Rate(size_t source);

  // Once at the end of the downloads, with more than one server: each one's
  // share of the bytes, its files and its measured rate.
  void LogShares();

 private:
  struct Record {
    double bytes = 0, seconds = 0;  // measured, the older answers fading
    int64_t delivered = 0;          // bytes of the pieces it delivered
    int files = 0;
    int failures = 0;               // all of the run's
    int failingInARow = 0;
    bool probing = false;           // a piece for its figure is on its way
    int64_t lastPick = 0;           // pick count when it last got a piece
    int64_t retryAt = 0;            // pick count before which a failing one waits
  };
  bool Measured(const Record& r) const { return r.seconds > 0; }
  double RateOf(const Record& r) const { return Measured(r) ? r.bytes / r.seconds : 0; }
  bool DueForMeasure(size_t source) const;
  void Rerank();  // with the lock held; logs a changed order
  std::u16string RankingText() const;

  std::vector<std::u16string> shown_;
  std::mutex lock_;
  std::vector<Record> records_;
  std::vector<size_t> ranking_;
  int64_t picks_ = 0;
};
