/*
 * Works out from the status board and the pause what the taskbar button shows, then compares it
 * with what was last sent to find the calls that are needed.
 */
#include "ui/taskbar_progress.h"

#include <mutex>

#include "core/status_board.h"
#include "ui/pause_control.h"

TaskbarShow TaskbarShowFor(const WindowState& state) {
  bool busy = false;
  int32_t progress = 0;
  {
    std::lock_guard<std::mutex> guard(Board.lock);
    busy = Board.RunBusy;
    progress = Board.Progress;
  }
  TaskbarShow show;
  // The pause is tested first: a run that is still stopping is busy too, but already shows as
  // paused.
  if (PauseHolds(state))
    show.state = TaskbarState::Paused;
  else if (busy)
    show.state = TaskbarState::Normal;
  if (show.state != TaskbarState::None) show.perMille = progress;
  return show;
}

bool GameReadyFor(const WindowState& state) {
  if (PauseHolds(state) || state.gameStarting) return false;
  std::lock_guard<std::mutex> guard(Board.lock);
  return Board.RunSucceeded && !Board.RunBusy;
}

void Forget(TaskbarMemory& memory) { memory.sent = false; }

TaskbarCalls NextTaskbarCalls(TaskbarMemory& memory, const TaskbarShow& now, bool ready,
                              bool inFront) {
  TaskbarCalls calls;
  calls.show = now;
  const bool first = !memory.sent;
  calls.setState = first || now.state != memory.shown.state;
  calls.setValue = now.state != TaskbarState::None &&
                   (calls.setState || now.perMille != memory.shown.perMille);
  // Flashes only on the change from not ready to ready. The first tick, also after Forget, just
  // records the state.
  calls.flash = ready && !memory.ready && !inFront && !first;
  memory.sent = true;
  memory.shown = now;
  memory.ready = ready;
  return calls;
}
