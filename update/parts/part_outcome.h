// How one way of bringing a listed file to its place ended: the whole
// download, its compressed object, a delta build, a pack member, a copy of a
// file already on the disk.
#pragma once

#include <string>
#include <utility>

enum class PartEnd {
  Placed,         // the target holds exactly the listed size and digest
  TryNextSource,  // this way did not give the content (why says how); another may
  Failed,         // the file cannot be brought here (why is the run's error text)
  Stopped,        // QuitRequested was set
};

struct PartOutcome {
  PartEnd end = PartEnd::Placed;
  // TryNextSource: what went wrong, for the log (may be empty). Failed: the
  // error, "can't write ..." or "can't replace ...".
  std::u16string why;

  static PartOutcome Placed() { return {PartEnd::Placed, {}}; }
  static PartOutcome TryNextSource(std::u16string why) {
    return {PartEnd::TryNextSource, std::move(why)};
  }
  static PartOutcome Failed(std::u16string error) { return {PartEnd::Failed, std::move(error)}; }
  static PartOutcome Stopped() { return {PartEnd::Stopped, {}}; }
};
