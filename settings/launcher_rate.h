// The speed limit of the settings panel: the maxrate= line of launcher.cfg, in
// KiB/s (0: none). launcher.cfg is the operator's file: the panel changes that
// one line and keeps every other byte, and writes nothing unless the player
// changed the limit.
#pragma once

#include <cstdint>
#include <span>
#include <string>

// The panel's steps in KiB/s: off, then 1, 2, 5, 10, 20 and 50 MB/s.
std::span<const int64_t> RateSteps();

// The step after kib in the direction (+1 up, -1 down), staying at the ends. A
// value between two steps (an operator's "maxrate=3000") goes to the nearer
// one in the direction, so that every value can be left.
int64_t StepRate(int64_t kib, int direction);

// The limit launcher.cfg's text gives, by the rules the update run reads it
// with: the last maxrate= line with a value wins, and a value that is not a
// plain decimal of at most 9 digits is no limit.
int64_t MaxRateInConfig(const std::string& text);

// The text with the winning maxrate= line's value replaced by kib (its line
// end kept), or with "maxrate=<kib>" added as the last line when none wins
// (after a line end of the file's own kind, CRLF or LF). Every other line
// stays as it was, in its place.
std::string WithMaxRate(const std::string& text, int64_t kib);

// The limit launcher.cfg holds now (0 when it has none or cannot be read).
int64_t ReadLauncherMaxRate();

// Writes kib into launcher.cfg through a flushed temporary beside it
// (launcher.cfg.saving) that then replaces it, or makes the file when there is
// none. A launcher.cfg that is a link, a file with a second name or another
// account's, or marked read-only is left alone: false, and one log line says
// why. False too when it cannot be read or written; it then stays as it was.
bool SaveLauncherMaxRate(int64_t kib);
