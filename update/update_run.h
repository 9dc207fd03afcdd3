// One update run: rights, website state and waits, the signed file list,
// self-update, the check of every file, downloads and the sweep.
#pragma once

// True when the game may be started.
bool UpdateRun(bool repair);
