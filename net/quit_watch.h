// The stage that ends a file transfer once the run is to stop (a quit or a
// pause, RunStopRequested): after the piece in hand, or at once while nothing
// arrives. The bytes in hand are kept (the chain's end writes them).
#pragma once

#include "net/body_stage.h"

class QuitWatch final : public BodyStage {
 public:
  explicit QuitWatch(BodyStage& next) : BodyStage(&next) {}

  bool Piece(const uint8_t* data, size_t size) override;
  // The stages after it are asked first (a stall is told as a stall).
  bool Idle() override;
};
