// Work spread over threads, with one answer to a system that refuses a
// thread: the part that thread would have run runs on the calling thread
// instead, so that an exhausted system makes the work slower, never fail.
#pragma once

#include <cstddef>
#include <functional>
#include <thread>

// Starts a thread running body; throws std::system_error when the system
// refuses one, as std::thread does. Tests pass one that refuses on purpose.
using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

// Runs work(part) for every part below parts and returns once all have ended.
// Part 0 runs on the calling thread, every other part on a thread of its own.
// Once the system refuses a thread no further one is started: the parts left
// run on the calling thread after part 0, one after another in order. A part
// that only takes work from a shared queue therefore finds nothing left, and
// a part that waits for the others (a reporter) sees them ended. Returns how
// many parts ran on threads of their own.
int RunOnThreads(int parts, const std::function<void(int part)>& work);
int RunOnThreads(int parts, const std::function<void(int part)>& work,
                 const ThreadStarter& start);

// Hands every index below count to work(index, part) exactly once, on up to
// `parts` parts (RunOnThreads; never more parts than indices, at least one):
// each part takes the next index not yet taken until none is left, so one
// part works them in order. Once a call returns false no part takes a further
// index (the calls under way end). False when a call returned false.
bool ForEachIndexOnThreads(size_t count, int parts,
                           const std::function<bool(size_t index, int part)>& work);

// Runs beside on a thread of its own while main runs on the calling thread
// (a reporter beside the work it reports on); when the thread is refused,
// beside runs on the calling thread after main.
void RunBeside(const std::function<void()>& main, const std::function<void()>& beside);
