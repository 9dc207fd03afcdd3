// The first stage of every chain: only a successful answer's body is read,
// and only as the server holds it.
#pragma once

#include "net/body_stage.h"

class StatusGate final : public BodyStage {
 public:
  // takesWhole false (a request for ranges): a 200 answer, the whole object,
  // is not read, so that the whole file is never received for a part of it.
  StatusGate(BodyStage& next, bool takesWhole) : BodyStage(&next), takesWhole_(takesWhole) {}

  // A status other than 200 or 206 refuses the body and is the request's
  // result. An encoding other than identity (or none) refuses it too: the
  // launcher asks for identity and checks the bytes as they are on the server.
  bool Head(const AnswerHead& head) override;

 private:
  const bool takesWhole_;
};
