// What an HTTP stack hands an answer to (BodyIntake is the one kind there
// is): its head as soon as the headers are complete, then its body piece by
// piece. A header alone, so that the platform's stack knows nothing of the
// stages behind it.
#pragma once

#include <cstddef>

#include "net/answer_head.h"

class BodyReceiver {
 public:
  // The answer's head, once, before any of its body; false when the body
  // must not be read.
  virtual bool TakeHead(const AnswerHead& head) = 0;
  virtual bool HeadTaken() const = 0;
  // One piece of the body; false when the transfer must end.
  virtual bool Take(const void* data, size_t size) = 0;
  // Whether the receiver has said stop.
  virtual bool HasStopped() const = 0;
  // The largest piece the stack should read at once.
  virtual size_t PieceLimit() const = 0;
  // Called while nothing arrives: ends a file transfer (true) when quitting
  // was asked for or the transfer has stalled, so that neither waits for a
  // silent server.
  virtual bool StopIfDue() = 0;
  // A file transfer: the longest wait for a piece of the body before the
  // stack should give up (the stall window); 0: the stack's own timeouts.
  virtual int SilenceLimitMs() const = 0;

 protected:
  ~BodyReceiver() = default;
};
