// The signed file list fetched and read while it arrives: its signature is
// checked over the streamed body and its entries are built from it as it
// comes, so the list is never held whole in memory beside its entries.
#pragma once

#include <cstddef>

#include "net/http_request.h"
#include "net/http_session.h"
#include "net/manifest_signature.h"
#include "update/list/manifest.h"

struct SignedListAnswer {
  int status = 0;  // the request's result, as GetToMemory gives it
  EnvelopeCheck check = EnvelopeCheck::NotAnEnvelope;  // of a 200 answer
  bool read = false;  // Verified and a list: *manifest holds it
};

// GET of the envelope, at most limit bytes (a longer one gives status 0, as
// GetToMemory does). *manifest is set only when the answer is read.
SignedListAnswer FetchSignedList(HttpSession& session, const HttpRequest& request, size_t limit,
                                 Manifest* manifest);
