// The reporter threads of the two long phases of an update run: they wake
// every 150 ms, read the run's byte counters and set the status line.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// "Checking files... %s of %s" with the two sizes; with the files checked and
// listed too, "Checking files... %d of %d, %s of %s".
std::u16string CheckStatusText(int64_t checked, int64_t total);
std::u16string CheckStatusText(int64_t files, int64_t fileTotal, int64_t checked, int64_t total);

// "Downloading... %s of %s", followed by "  (<size>/s)" when the speed (bytes
// per second) is above 0; with a time left (rounded seconds, see
// RoundedSecondsLeft) too, "%s of %s (%s/s, %s left)": no room is left then
// for the "Downloading..." in front. Without a speed but with the drive's free
// bytes (0 or more), "Downloading... %s of %s (%s free)".
std::u16string DownloadStatusText(int64_t downloaded, int64_t planBytes, double speed,
                                  int64_t secondsLeft = 0, int64_t freeBytes = -1);

// Per mille of done over total (total below 1 counts as 1), truncated.
int32_t PerMille(int64_t done, int64_t total);

// Thread body: returns when checked reaches total or QuitRequested is set.
// With files given, the text tells the files checked of fileTotal too.
void RunCheckReporter(const std::atomic<int64_t>& checked, int64_t total,
                      const std::atomic<int64_t>* files = nullptr, int64_t fileTotal = 0);

// Thread body: returns when finished is true or QuitRequested is set; the
// first text comes at once, the bytes change every tick, the speed (over the
// last kRateWindowMs) and the time left at it once a second, from the first
// second on. freeBytes, when 0 or more, is told beside the sizes until the
// speed is known, so that the player sees the drive's room before the first
// byte. downloaded counts every byte written, reused ones (taken from old
// copies of the files) included, so that the bar reaches the plan's total;
// the speed counts only the others, those that came over the network.
void RunDownloadReporter(const std::atomic<bool>& finished, const std::atomic<int64_t>& downloaded,
                         const std::atomic<int64_t>& reused, int64_t planBytes,
                         int64_t freeBytes = -1);
