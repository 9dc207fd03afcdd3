// What a run costs in round trips: the requests sent and the connections
// opened for them (each a TCP handshake, and on https a TLS handshake, which
// may resume an earlier TLS session). Counted for the whole process by both
// HTTP stacks; an update run starts the count afresh and logs it at its end.
#pragma once

#include <cstdint>
#include <string>

struct RoundTrips {
  int64_t requests = 0;
  int64_t connections = 0;  // new connections, where the stack tells them
  bool connectionsKnown = false;  // whether the stack tells them
  int64_t handshakes = 0;   // TLS handshakes, one per new https connection
  int64_t resumed = 0;      // of those, the ones that resumed a TLS session
  bool resumeKnown = false;  // whether the stack tells resumed handshakes
};

void ResetRoundTrips();
RoundTrips RoundTripsSoFar();

void NoteRequestSent();
// The connections a request opened (0: it reused one), told by a stack that
// can tell; resumed: whether the last one's TLS session was resumed, -1 when
// the stack does not tell.
void NoteConnections(int opened, bool secure, int resumed);

// "round trips: 4 requests, 2 new connections" and on https
// ", 2 TLS handshakes (1 resuming a session)"; without the connections when
// the stack does not tell them.
std::u16string RoundTripsText(const RoundTrips& seen);
