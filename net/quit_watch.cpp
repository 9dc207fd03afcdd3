#include "net/quit_watch.h"

#include "core/status_board.h"

bool QuitWatch::Piece(const uint8_t* data, size_t size) {
  if (!next_->Piece(data, size)) return false;
  return !RunStopRequested() || Stop(BodyStop::Quit, -1);
}

bool QuitWatch::Idle() {
  if (next_->Idle()) return true;
  if (!RunStopRequested()) return false;
  Stop(BodyStop::Quit, -1);
  return true;
}
