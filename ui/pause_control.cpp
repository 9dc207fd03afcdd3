/*
 * Runs the pause as a small state machine in WindowState::pause. A press during a pausable run
 * sets PauseRequested and enters Stopping; OnPauseTick waits there until the board shows the run
 * has ended, then goes to Paused, to a new run, or to Off after a success. Presses made while
 * stopping only flip resumeWanted, which the tick reads at the end.
 */
#include "ui/pause_control.h"

#include <mutex>

#include "base/log.h"
#include "base/messages.h"
#include "core/status_board.h"

namespace {

struct RunFlags {
  bool busy = false;
  bool pausable = false;
  bool succeeded = false;
};

RunFlags ReadRunFlags() {
  std::lock_guard<std::mutex> guard(Board.lock);
  return RunFlags{Board.RunBusy, Board.Pausable, Board.RunSucceeded};
}

// Both ways here pass through OnPauseTick, which has cleared PauseRequested, so the new run does
// not meet the old request.
void Resume(UiContext& ctx) {
  WindowState& st = ctx.state;
  st.pause = PauseStep::Off;
  st.resumeWanted = false;
  LogWrite(u"resumed by the player: the update goes on from the parts on the disk");
  ctx.services.startWorker(st.runRepairs);
}

}  // namespace

PauseButton PauseButtonFor(const WindowState& state) {
  switch (state.pause) {
    case PauseStep::Paused:
      return PauseButton::Resume;
    case PauseStep::Stopping:
      // The label offers the opposite of what is now planned for the run's end.
      return state.resumeWanted ? PauseButton::Pause : PauseButton::Resume;
    case PauseStep::Off:
      break;
  }
  const RunFlags run = ReadRunFlags();
  return run.busy && run.pausable && !state.gameStarting ? PauseButton::Pause
                                                          : PauseButton::Hidden;
}

void PressPauseButton(UiContext& ctx) {
  WindowState& st = ctx.state;
  const PauseButton shown = PauseButtonFor(st);
  if (shown == PauseButton::Hidden) return;
  if (st.pause == PauseStep::Stopping) {
    // The stopped run has not ended yet: the press only changes what its end brings.
    st.resumeWanted = !st.resumeWanted;
    return;
  }
  if (st.pause == PauseStep::Paused) {
    Resume(ctx);
    return;
  }
  PauseRequested.store(true);
  st.pause = PauseStep::Stopping;
  st.resumeWanted = false;
  LogWrite(u"paused by the player: the transfers end, their parts are kept");
  SetStatus(LocalText(Text::UpdatePaused), -1);
}

UiResponse OnPauseTick(UiContext& ctx) {
  UiResponse response;
  WindowState& st = ctx.state;
  if (st.pause != PauseStep::Stopping) return response;
  const RunFlags run = ReadRunFlags();
  // PauseRequested stays set until the run has ended; cleared sooner, a run that had not yet
  // looked at it would go on.
  if (run.busy) return response;
  PauseRequested.store(false);
  response.invalidate = true;
  if (run.succeeded) {
    // The run was done before it saw the pause: the game is ready, nothing waits.
    st.pause = PauseStep::Off;
    st.resumeWanted = false;
    return response;
  }
  if (st.resumeWanted) {
    Resume(ctx);
    return response;
  }
  st.pause = PauseStep::Paused;
  SetStatus(LocalText(Text::UpdatePaused), -1);
  return response;
}

bool PauseHolds(const WindowState& state) { return state.pause != PauseStep::Off; }
