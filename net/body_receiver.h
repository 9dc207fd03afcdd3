// What an HTTP stack hands an answer to, piece by piece (BodySink is the one
// kind there is). A header alone, so that the platform's stack calls into the
// body path without linking anything above it.
#pragma once

#include <cstddef>
#include <string>

class BodyReceiver {
 public:
  // The answer's Content-Encoding header (empty when it has none), handed over
  // just before its status.
  virtual void TakeContentEncoding(const std::u16string& encoding) = 0;
  // The answer's Content-Type (empty when it has none), handed over with its
  // encoding: a request for several ranges reads its boundary from it.
  virtual void TakeContentType(const std::u16string& type) = 0;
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
