// The launcher's replacement of itself: the listed launcher is downloaded (or
// built by delta from the running launcher, when the list names its chunk
// index) and verified as LauncherPath + ".new", the running file is renamed to ".old",
// and the new one is renamed into place; then a restart is asked for.
#pragma once

#include <string>

#include "update/list/manifest.h"

class HttpSession;

// True (hand-over): the new launcher is in place and RestartRequested is set;
// the run must end. False (go on): nothing was replaced (no launcher entry,
// same digest, own file unreadable, download or swap failed).
bool SelfUpdate(const Manifest& manifest, HttpSession& fileServer);

// Gives the downloaded launcher the running launcher's permission to be run
// (Linux: its mode bits; nothing to do on Windows). False when it failed.
bool CopyLauncherRunPermission(const std::u16string& running, const std::u16string& downloaded);
