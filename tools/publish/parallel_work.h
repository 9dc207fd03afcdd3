// Spreads independent pieces of work over all processor cores.
#pragma once

#include <cstddef>
#include <functional>

// Runs work(i) for every i below count on a pool of threads, one per core
// (at most count). The calling thread meanwhile calls tick() about four times
// a second and once more at the end. Once a piece returns false no further
// pieces are started; the result is false then.
bool RunInParallel(size_t count, const std::function<bool(size_t)>& work,
                   const std::function<void()>& tick);
