// What one file server has shown of its range requests, learnt by the session
// that talks to it from the answers it gets (HttpSession::Ranges), so that
// every way of asking for ranges (a delta's raw ranges or compressed chunks,
// a resumed download) asks it the way it answers: several ranges a request,
// one range a request (a 200 or a single range to several, or a 416 as
// Varnish gives), as many as a shorter multipart answer held (lighttpd stops
// at 10), or none at all (a server that answers a range request with 200 and
// never says "Accept-Ranges: bytes").
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "net/answer_head.h"
#include "net/http_request.h"

struct RangeDialect {
  bool refusesRanges = false;                    // no range request is worth sending
  size_t mostRanges = kMostRangesPerRequest;     // ranges one request may ask for
};

// Takes what the answer to a request for these ranges (none: a plain GET)
// shows: its head and the request's result (the status, kHttpOneRange or
// kHttpSeveralRefused).
void LearnRangeDialect(RangeDialect* dialect, const std::vector<RangeSpan>& asked,
                       const AnswerHead& head, int result);
// A whole multipart answer held the parts of the first `parts` ranges only.
void TakeFewerParts(RangeDialect* dialect, size_t parts);

// Whether a 416 to these ranges says "one range at a time" rather than
// "beyond the end": its Content-Range ("bytes */LENGTH") holds every range,
// or it names no length.
bool RangesWithinAnswer(const std::vector<RangeSpan>& asked, const std::u16string& contentRange);
