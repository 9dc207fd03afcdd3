/*
 * Keeps the website's address and maintenance state on the status board and holds a run while
 * maintenance lasts. FetchServerStatus copies an accepted answer to the board; WaitOutMaintenance
 * reads that copy, pauses and fetches again until maintenance is over. The wait starts from what
 * the board already holds, so a fetch has to come before it for the state to be current.
 */
#include "update/guard/server_status.h"

#include <string>

#include "base/format.h"
#include "base/json.h"
#include "base/log.h"
#include "base/messages.h"
#include "base/text.h"
#include "core/status_board.h"
#include "net/http_result.h"
#include "net/http_session.h"
#include "net/request_log.h"
#include "platform/clock.h"

void FetchServerStatus(HttpSession& website) {
  std::string body;
  const int status = GetToMemory(website, {.path = u"/api/launcher", .fresh = true}, &body,
                                 kWebsiteAnswerLimit);
  if (status == kHttpTransportFailure) LogRequestFailure(website);
  // The earlier board values stay on a failure, so a wait in progress goes on while the website
  // cannot be reached.
  if (status != 200) return;
  JsonValue answer;
  if (!JsonParse(body, answer)) return;

  const JsonValue& maintenance = answer.Member("maintenance");
  std::u16string site = Utf8ToWide(answer.Member("site").AsString());
  const bool active = maintenance.Member("active").boolValue;
  const int64_t end = maintenance.Member("end").AsInt64();

  // Parsing is done by now, so the lock covers just the assignments, and a reader holding it sees
  // all three values from one answer.
  std::lock_guard<std::mutex> hold(Board.lock);
  Board.SiteAddress = std::move(site);
  Board.MaintenanceActive = active;
  Board.MaintenanceEnd = end;
}

namespace {

std::u16string MaintenanceText(int64_t end) {
  plat::ClockTime local;
  // An end the run time cannot convert is shown like an unannounced one.
  if (end > 0 && plat::LocalTimeOf(end, &local)) {
    const std::u16string at = FormatWide(u"%02d:%02d", local.hour, local.minute);
    return FormatWide(LocalText(Text::MaintenanceUntil), at);
  }
  return LocalText(Text::MaintenanceSoon);
}

}  // namespace

void WaitOutMaintenance(HttpSession& website) {
  for (;;) {
    bool active;
    int64_t end;
    {
      // Copied out in a scope of its own: FetchServerStatus below takes this same lock, which must
      // be free by then and should not be held through the pause.
      std::lock_guard<std::mutex> hold(Board.lock);
      active = Board.MaintenanceActive;
      end = Board.MaintenanceEnd;
    }
    if (!active || RunStopRequested()) return;

    SetStatus(MaintenanceText(end), 0);
    LogWrite(u"maintenance: waiting");

    for (int step = 0; step < 300 && !RunStopRequested(); ++step) plat::SleepMs(100);
    FetchServerStatus(website);
  }
}
