// The launcher's replacement of itself: the listed launcher is downloaded (or
// built by delta from the running launcher, when the list names its chunk
// index) and verified as LauncherPath + ".new", the running file is renamed to ".old",
// and the new one is renamed into place; then a restart is asked for.
#pragma once

#include <cstdint>
#include <string>

#include "update/list/manifest.h"

class HttpSession;

// Each move of the swap waits at most this long for a program that holds the
// file. The swap holds EndGuard for at most three moves (the two, and the move
// back when the second fails), so the end of a closed launcher, which waits
// for EndGuard, waits at most kSwapBoundMs.
inline constexpr uint32_t kSwapMoveBudgetMs = 5000;
inline constexpr uint32_t kSwapBoundMs = 3 * kSwapMoveBudgetMs;

// True (hand-over): the new launcher is in place and RestartRequested is set;
// the run must end. False (go on): nothing was replaced (no launcher entry,
// same digest, own file unreadable, download or swap failed).
bool SelfUpdate(const Manifest& manifest, HttpSession& fileServer);

// Gives the downloaded launcher the running launcher's permission to be run
// (Linux: its mode bits; nothing to do on Windows). False when it failed.
bool CopyLauncherRunPermission(const std::u16string& running, const std::u16string& downloaded);

// At start, with the folder lock held: when the launcher's program is missing
// (a swap cut between its two moves, by a crash, a kill or a power loss), the
// left ".new" (verified before the swap began) or else the ".old" is renamed
// back to the program's name, and one line says so. Only a regular file of
// the launcher's own with one name is put back. True when one was.
bool PutLauncherBack();
