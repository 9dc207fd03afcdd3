// The chain an answer goes down: each stage takes the answer's head once,
// then the body piece by piece, and hands on what it makes to the next stage;
// a stage answers go on (true) or stop (false, with the reason in the
// chain's BodyOutcome). The session builds no chain of its own: the caller
// hands HttpSession::Send the first stage (net/body_chains.h builds the usual
// ones), and the stack's transport feeds it through a BodyIntake. A chain
// serves one answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "net/answer_head.h"

enum class BodyStop {
  None,    // go on
  Status,  // an answer whose body is not read: not 200 or 206, or 200 to a range request
  Limit,   // a body in memory grew past its limit
  Write,   // the file refused a write
  Quit,    // QuitRequested
  Enough,  // the file's count went past the expected size
  Corrupt, // a compressed body that does not decode (or has bytes after its end)
  Encoding,  // the body is encoded (Content-Encoding other than identity)
  Stalled,   // a file transfer moved less than its minimum rate
  Parts,     // a multipart answer whose parts are not the ranges asked for
  OneRange,  // a request for several ranges answered with one range
  Unfinished,  // a multipart answer that ended before its last part
  FewerParts,  // a whole multipart answer with the first of the ranges asked for only
};

// How one answer's reading ended: set by the stage that stopped it.
struct BodyOutcome {
  BodyStop stop = BodyStop::None;
  int result = 0;          // the request's result when stopped
  std::u16string failure;  // why, as one line for the log; empty: nothing to add
  uint32_t writeError = 0; // the system's error code of a failed write
  int status = 0;          // the answer's status, once its head came
};

class BodyStage {
 public:
  BodyStage(const BodyStage&) = delete;
  BodyStage& operator=(const BodyStage&) = delete;

  // The answer's head, before any of its body; false when the body must not
  // be read.
  virtual bool Head(const AnswerHead& head);
  // One piece of the body; false when the transfer must end.
  virtual bool Piece(const uint8_t* data, size_t size);
  // The transport is done: the body ended (whole: it came to its end), broke
  // off or was stopped. Every stage ends, whatever stopped the body.
  virtual void End(bool whole);
  // Called while nothing arrives: true when the transfer must end now.
  virtual bool Idle();
  // The largest piece the transport should read at once.
  virtual size_t PieceLimit() const;
  // The longest wait for a piece of the body before the transport should
  // give up (the stall window); 0: the stack's own timeouts.
  virtual int SilenceLimitMs() const;

  // Gives this stage and every one after it the outcome they stop with.
  void Attach(BodyOutcome* outcome);

  static constexpr size_t kLargestPiece = 65536;

 protected:
  // next: the stage this one hands on to; null for the last one.
  explicit BodyStage(BodyStage* next) : next_(next) {}
  ~BodyStage() = default;

  // Ends the body with this reason and result; false, for the stage to return.
  bool Stop(BodyStop why, int result, std::u16string failure = {});
  bool Stopped() const { return outcome_->stop != BodyStop::None; }
  BodyOutcome& Outcome() const { return *outcome_; }

  BodyStage* const next_;

 private:
  BodyOutcome* outcome_ = nullptr;
};
