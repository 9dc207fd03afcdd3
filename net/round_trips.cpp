#include "net/round_trips.h"

#include <atomic>

#include "base/counted.h"
#include "base/format.h"

namespace {

std::atomic<int64_t> requests{0};
std::atomic<int64_t> connections{0};
std::atomic<int64_t> handshakes{0};
std::atomic<int64_t> resumed{0};
std::atomic<bool> resumeKnown{false};
std::atomic<bool> connectionsKnown{false};

}  // namespace

void ResetRoundTrips() {
  requests = 0;
  connections = 0;
  handshakes = 0;
  resumed = 0;
}

RoundTrips RoundTripsSoFar() {
  RoundTrips seen;
  seen.requests = requests.load();
  seen.connections = connections.load();
  seen.handshakes = handshakes.load();
  seen.resumed = resumed.load();
  seen.resumeKnown = resumeKnown.load();
  seen.connectionsKnown = connectionsKnown.load();
  return seen;
}

void NoteRequestSent() { requests.fetch_add(1); }

void NoteConnections(int opened, bool secure, int wasResumed) {
  connectionsKnown = true;
  if (opened <= 0) return;
  connections.fetch_add(opened);
  if (!secure) return;
  handshakes.fetch_add(opened);
  if (wasResumed < 0) return;
  resumeKnown = true;
  if (wasResumed > 0) resumed.fetch_add(1);
}

std::u16string RoundTripsText(const RoundTrips& seen) {
  std::u16string text = u"round trips: " + CountedWide(seen.requests, u"request", u"requests");
  if (seen.connectionsKnown)
    text += u", " + CountedWide(seen.connections, u"new connection", u"new connections");
  if (seen.handshakes > 0) {
    text += u", " + CountedWide(seen.handshakes, u"TLS handshake", u"TLS handshakes");
    if (seen.resumeKnown)
      text += FormatWide(u" (%lld resuming a session)", static_cast<long long>(seen.resumed));
  }
  return text;
}
