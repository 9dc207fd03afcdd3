// The one worker thread that runs an update run for the window, and the
// launcher's restart after a self-update.
#pragma once

// Window thread only: joins a finished predecessor, marks the board busy and
// starts a worker thread running UpdateRun(repair).
void StartWorker(bool repair);

// Waits for the worker thread, if one was started and not yet joined.
void JoinWorker();

// Starts the launcher again: LauncherPath as the program, its quoted path as
// the whole command line (no switch is passed on), the system folder as the
// working folder (GameFolder where the system folder cannot be read). False,
// and a log line, when the process cannot be created.
bool RestartLauncher();
