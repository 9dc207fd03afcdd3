// What an HTTP stack hands an answer to, piece by piece (BodySink is the one
// kind there is). A header alone, so that the platform's stack calls into the
// body path without linking anything above it.
#pragma once

#include <cstddef>

class BodyReceiver {
 public:
  // The answer's status, before any of its body; false when the body must not
  // be read.
  virtual bool TakeStatus(int status) = 0;
  virtual bool StatusTaken() const = 0;
  // One piece of the body; false when the transfer must end.
  virtual bool Take(const void* data, size_t size) = 0;
  // Whether the receiver has said stop.
  virtual bool HasStopped() const = 0;
  // The largest piece the stack should read at once.
  virtual size_t PieceLimit() const = 0;
  // Called while nothing arrives: when quitting was asked for, ends a file
  // transfer (true) so that quitting never waits for a silent server.
  virtual bool StopIfQuitting() = 0;

 protected:
  ~BodyReceiver() = default;
};
