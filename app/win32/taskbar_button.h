// The window's taskbar button: the update's progress through ITaskbarList3
// and the flash (FlashWindowEx) when the game is ready behind other windows.
#pragma once

#include <windows.h>

#include "ui/taskbar_progress.h"

struct ITaskbarList3;

class TaskbarButton {
 public:
  TaskbarButton() = default;
  TaskbarButton(const TaskbarButton&) = delete;
  TaskbarButton& operator=(const TaskbarButton&) = delete;
  ~TaskbarButton();

  // At every status tick, on the window thread (COM is initialised there):
  // sends what changed. The taskbar list is made at the first tick; where it
  // cannot be made, one log line says so and only the flash is left.
  void Tick(HWND hwnd, const WindowState& state);

  // The taskbar made the window's button (anew, after Explorer restarted):
  // the next tick sends everything again.
  void Recreated() { Forget(memory_); }

  // The message the taskbar sends when it made the button.
  static UINT CreatedMessage();

 private:
  ITaskbarList3* list_ = nullptr;
  bool tried_ = false;
  TaskbarMemory memory_;
};
