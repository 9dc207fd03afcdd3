// What the window's taskbar button shows of the update: its progress while a
// run is busy, the same bar marked paused while a pause holds, nothing once
// the run has ended; and a flash when the game becomes ready while the window
// is behind others. The platform carries the calls out.
#pragma once

#include <cstdint>

#include "ui/window_input.h"

enum class TaskbarState { None, Normal, Paused };

struct TaskbarShow {
  TaskbarState state = TaskbarState::None;
  int32_t perMille = 0;  // of the bar; meaningful unless state is None
};

// The showing of this moment. Reads the status board (under its lock).
TaskbarShow TaskbarShowFor(const WindowState& state);

// Whether the game may be started now (START GAME is on).
bool GameReadyFor(const WindowState& state);

// What was last sent to the taskbar; reset (Forget) when the taskbar is made
// anew, so that the next tick sends everything again.
struct TaskbarMemory {
  bool sent = false;
  TaskbarShow shown;
  bool ready = false;
};
void Forget(TaskbarMemory& memory);

// The calls one tick must make: only what changed since the last.
struct TaskbarCalls {
  bool setState = false;
  bool setValue = false;
  bool flash = false;
  TaskbarShow show;
};

// Compares now with memory and updates it. The value is sent with every new
// state and whenever it moves; the flash once when the game became ready while
// the window is not in front (not at the first tick: the window was just made).
TaskbarCalls NextTaskbarCalls(TaskbarMemory& memory, const TaskbarShow& now, bool ready,
                              bool inFront);
