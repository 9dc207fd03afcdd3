// Hashing the files of the check on several threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "update/check/file_check.h"

// Hashes every ToHash file (HashLocalFile; adopting: MakeAnewWhileHashing,
// which copies it while it hashes it) on up to `threads` threads (one: on the
// calling thread, in list order) and makes it Matches or InPlan by its
// digest; a file that does not open is InPlan and adds its listed size to
// checkedBytes. Each file hashed adds one to *checkedFiles (when given).
// Stops taking files once QuitRequested is set.
void HashCheckedFiles(std::vector<CheckedFile>& files, int threads, bool adopting,
                      std::atomic<int64_t>& checkedBytes,
                      std::atomic<int64_t>* checkedFiles = nullptr);

// Threads for the check's hashing: the cores, at most 8, and one when
// downloads use a single connection.
int CheckHashThreads(int connections);
