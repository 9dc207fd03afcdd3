#include "update/fetch/source_speed.h"

#include <algorithm>
#include <utility>

#include "base/counted.h"
#include "base/format.h"
#include "base/log.h"
#include "base/text.h"
#include "net/shown_address.h"

namespace {

// The smallest piece whose answer the session measures (HttpSession's
// kLinkSampleBytes): smaller ones tell nothing of a server's rate.
constexpr int64_t kMeasurable = 64 * 1024;
// The largest piece given to a server for its figure: a huge file never waits
// on a server that may turn out slow (a split download's ranges are smaller).
constexpr int64_t kLargestToMeasure = 32 << 20;
// What an earlier measure still weighs at each new one of the same server.
constexpr double kFade = 0.7;
// A server moves above the one before it when it is this much faster.
constexpr double kMargin = 1.25;
// A server as fast as the first gets a piece for its figure after this many
// pieces; one at a tenth of the rate after ten times as many, so that such
// pieces cost the run about one part in this many of its time.
constexpr int64_t kMeasureEvery = 32;
// A failing server is tried again after this many pieces, doubled with each
// failure in a row (up to 64 times as many).
constexpr int64_t kRetryAfter = 16;

std::u16string RateText(double bytesPerSecond) {
  return FormatSize(static_cast<int64_t>(bytesPerSecond)) + u"/s";
}

}  // namespace

std::vector<std::u16string> ShownAddresses(const std::u16string& first,
                                           const std::vector<std::u16string>& mirrors) {
  std::vector<std::u16string> shown{AddressWithoutSecrets(first)};
  for (const std::u16string& mirror : mirrors) shown.push_back(AddressWithoutSecrets(mirror));
  return shown;
}

SourceSpeed::SourceSpeed(std::vector<std::u16string> shownAddresses)
    : shown_(std::move(shownAddresses)), records_(shown_.size()) {
  for (size_t i = 0; i < shown_.size(); ++i) ranking_.push_back(i);
}

bool SourceSpeed::DueForMeasure(size_t source) const {
  const Record& r = records_[source];
  if (r.probing) return false;
  if (r.failingInARow > 0) return picks_ >= r.retryAt;
  if (!Measured(r)) return true;
  const double top = RateOf(records_[ranking_[0]]);
  const double slower = RateOf(r) > 0 ? std::max(1.0, top / RateOf(r)) : 1.0;
  return static_cast<double>(picks_ - r.lastPick) >= kMeasureEvery * slower;
}

std::vector<size_t> SourceSpeed::Order(int64_t pieceBytes) {
  std::lock_guard<std::mutex> hold(lock_);
  ++picks_;
  size_t pick = ranking_[0];
  if (pieceBytes >= kMeasurable && pieceBytes <= kLargestToMeasure) {
    for (size_t i = 1; i < ranking_.size(); ++i) {
      if (DueForMeasure(ranking_[i])) {
        pick = ranking_[i];
        records_[pick].probing = true;
        break;
      }
    }
  }
  // The pieces of a server not yet measured measure it: it is given no other
  // piece for that until one has come.
  if (pieceBytes >= kMeasurable && !Measured(records_[pick])) records_[pick].probing = true;
  records_[pick].lastPick = picks_;
  std::vector<size_t> order{pick};
  for (size_t source : ranking_) {
    if (source != pick) order.push_back(source);
  }
  return order;
}

void SourceSpeed::Delivered(size_t source, int64_t pieceBytes, int files, int64_t bodyBytes,
                            double bodySeconds) {
  std::lock_guard<std::mutex> hold(lock_);
  Record& r = records_[source];
  r.probing = false;
  r.failingInARow = 0;
  r.delivered += pieceBytes;
  r.files += files;
  if (bodyBytes > 0 && bodySeconds > 0) {
    r.bytes = r.bytes * kFade + static_cast<double>(bodyBytes);
    r.seconds = r.seconds * kFade + bodySeconds;
  }
  Rerank();
}

void SourceSpeed::Failed(size_t source) {
  std::lock_guard<std::mutex> hold(lock_);
  Record& r = records_[source];
  r.probing = false;
  ++r.failures;
  ++r.failingInARow;
  r.retryAt = picks_ + (kRetryAfter << std::min(r.failingInARow - 1, 6));
  Rerank();
}

void SourceSpeed::Abandoned(size_t source) {
  std::lock_guard<std::mutex> hold(lock_);
  records_[source].probing = false;
}

std::vector<size_t> SourceSpeed::Ranking() {
  std::lock_guard<std::mutex> hold(lock_);
  return ranking_;
}

double SourceSpeed::Rate(size_t source) {
  std::lock_guard<std::mutex> hold(lock_);
  return RateOf(records_[source]);
}

void SourceSpeed::Rerank() {
  auto movesAbove = [&](const Record& lower, const Record& upper) {
    const bool lowerFails = lower.failingInARow > 0, upperFails = upper.failingInARow > 0;
    if (lowerFails != upperFails) return upperFails;
    if (Measured(lower) != Measured(upper)) return Measured(lower);
    if (!Measured(lower)) return false;
    return RateOf(lower) > kMargin * RateOf(upper);
  };
  bool changed = false;
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (size_t i = 0; i + 1 < ranking_.size(); ++i) {
      if (movesAbove(records_[ranking_[i + 1]], records_[ranking_[i]])) {
        std::swap(ranking_[i], ranking_[i + 1]);
        swapped = changed = true;
      }
    }
  }
  if (changed) LogWrite(u"file servers by speed: %s", RankingText());
}

std::u16string SourceSpeed::RankingText() const {
  std::u16string text;
  for (size_t source : ranking_) {
    const Record& r = records_[source];
    if (!text.empty()) text += u", ";
    text += shown_[source] + u" ";
    if (r.failingInARow > 0) {
      text += u"failing";
    } else {
      text += Measured(r) ? RateText(RateOf(r)) : std::u16string(u"not measured");
    }
  }
  return text;
}

void SourceSpeed::LogShares() {
  std::lock_guard<std::mutex> hold(lock_);
  if (shown_.size() < 2) return;
  int64_t total = 0;
  for (const Record& r : records_) total += r.delivered;
  std::u16string text;
  for (size_t source : ranking_) {
    const Record& r = records_[source];
    const long long percent = total > 0 ? (r.delivered * 100 + total / 2) / total : 0;
    if (!text.empty()) text += u", ";
    text += FormatWide(u"%s %lld%% (%s, %s", shown_[source], percent,
                       CountedWide(r.files, u"file", u"files"),
                       Measured(r) ? RateText(RateOf(r)) : std::u16string(u"not measured"));
    if (r.failures > 0) text += u", " + CountedWide(r.failures, u"failure", u"failures");
    text += u")";
  }
  LogWrite(u"file servers: %s", text);
}
