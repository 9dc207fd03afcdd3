// The bound on a whole headless run (runlimit= of launcher.cfg).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct LimitedRunEnd {
  bool ok = false;            // what the run returned
  bool limitReached = false;  // the bound was over and the run was asked to stop
};

// Runs run on the calling thread and, beside it, a watch that, once `seconds`
// are over (0: never), logs so and sets QuitRequested: the stop a closed
// window gives, so the run ends at its next look at the flag, every part kept
// for the next run, the cache saved, nothing half-written. The watch ends as
// soon as the run does. When no thread is to be had the run has no bound.
LimitedRunEnd RunWithinLimit(int64_t seconds, const std::function<bool()>& run);

// The reason of the status text of a run the bound stopped.
std::u16string RunLimitReason(int64_t seconds);
