// How one way of bringing a listed file to its place ended: the whole
// download, its compressed object, a delta build, a pack member, a copy of a
// file already on the disk.
#pragma once

#include <string>
#include <utility>

#include "platform/error.h"

enum class PartEnd {
  Placed,         // the target holds exactly the listed size and digest
  TryNextSource,  // this way did not give the content (error says how); another may
  Failed,         // the file cannot be brought here (error is the run's error)
  Stopped,        // QuitRequested was set
};

// A way that did not give the content, in words of its own.
inline Error NotDelivered(std::u16string why) {
  return DescribedError(ErrorCode::NotDelivered, std::move(why));
}

struct PartOutcome {
  PartEnd end = PartEnd::Placed;
  // TryNextSource: what went wrong, for the log (its text may be empty).
  // Failed: CantWrite or CantReplace.
  Error error;

  // The error's text.
  std::u16string Why() const { return ErrorText(error); }

  static PartOutcome Placed() { return {PartEnd::Placed, {}}; }
  static PartOutcome TryNextSource(Error error) {
    return {PartEnd::TryNextSource, std::move(error)};
  }
  static PartOutcome TryNextSource(std::u16string why) {
    return {PartEnd::TryNextSource, NotDelivered(std::move(why))};
  }
  static PartOutcome Failed(Error error) { return {PartEnd::Failed, std::move(error)}; }
  static PartOutcome Stopped() { return {PartEnd::Stopped, {}}; }
};
