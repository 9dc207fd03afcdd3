// The main screen's pause: the button that stops the check or download for
// now and goes on with it later. A pause ends the update run the way closing
// the window does (every part stays on the disk); resume starts a new run,
// which goes on from those parts.
#pragma once

#include "ui/window_input.h"

// What the pause button shows and does.
enum class PauseButton { Hidden, Pause, Resume };

// The button of this moment: Pause while the run checks or downloads, Resume
// once paused (and while the stopped run is still ending); hidden otherwise.
// Reads the status board (under its lock).
PauseButton PauseButtonFor(const WindowState& state);

// The press of the button as PauseButtonFor shows it: asks the run to stop,
// or starts the run that resumes (at once when the stopped one has ended,
// else at its end). Nothing when the button is hidden.
void PressPauseButton(UiContext& ctx);

// Called at every status tick: once the run a pause stopped has ended, shows
// the pause on the status line, or starts the resuming run when resume was
// pressed meanwhile. A run that ended with success first is not paused.
UiResponse OnPauseTick(UiContext& ctx);

// True while a pause holds the update (START GAME then stays off).
bool PauseHolds(const WindowState& state);
