#include "net/request_log.h"

#include "base/log.h"

void LogRequestFailure(const HttpSession& session) {
  if (session.LastFailure().empty()) return;
  LogWrite(u"request %s failed: %s", session.LastAddress(), session.LastFailure());
}

void LogRequestStatus(const HttpSession& session, int status) {
  LogWrite(u"request %s answered with status %d", session.LastAddress(), status);
}
