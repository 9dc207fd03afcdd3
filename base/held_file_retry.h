// Files another program holds for a moment: a virus scanner or an indexer
// opens a file just written without sharing it, and a move, replace or delete
// of it then fails with a sharing, lock or access error (plat::IsHeldError).
// Such an operation is tried again with growing pauses, about ten seconds in
// all for a sharing or lock violation, before the failure stands. Access
// refused mostly lasts (a running program, Controlled Folder Access, an
// access list) and gets a second and a half.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Every retry of one operation ends once this much time has passed.
inline constexpr uint32_t kHeldRetryBudgetMs = 10000;
// ... or this much, while it fails with access refused (plat::IsAccessDeniedError).
inline constexpr uint32_t kDeniedRetryBudgetMs = 1500;

// How long one operation is tried again.
struct HeldRetryLimits {
  uint32_t budgetMs = kHeldRetryBudgetMs;
  uint32_t deniedBudgetMs = kDeniedRetryBudgetMs;  // never more than budgetMs
  // QuitRequested ends the waiting; a step that must not be left half done
  // (the self-update's swap) waits out its budget whatever comes.
  bool endsOnQuit = true;
};

// The pause before retry number retry (0 for the first), given the time spent
// since the first failure: 25 ms doubling up to 1 s, cut so that the budget is
// not passed; 0 once it is spent (give up).
uint32_t HeldRetryPauseMs(int retry, uint64_t elapsedMs, uint32_t budgetMs = kHeldRetryBudgetMs);

// The budget for an operation that failed with code: 0 for an error that is
// no held one (plat::IsHeldError), the denied budget for access refused,
// otherwise the whole budget.
uint32_t HeldRetryBudgetMs(uint32_t code, const HeldRetryLimits& limits);

// Runs operation (true: done) and, while it fails with an error
// plat::IsHeldError accepts, again after each pause of HeldRetryPauseMs within
// the budget of its latest error. Any other error ends at once, and so does
// QuitRequested unless the limits say otherwise. When a retry was needed one
// line is logged, naming path (relative to the game folder where it lies in
// it). On failure plat::LastError() holds the last attempt's error. It
// sleeps: never call it on the window's thread.
bool RetryWhileHeld(const std::u16string& path, const std::function<bool()>& operation,
                    const HeldRetryLimits& limits = {});
