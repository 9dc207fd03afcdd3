/*
 * Writes request outcomes to the log, passing each address through AddressWithoutSecrets first so
 * that login details before the host are masked.
 */
#include "net/request_log.h"

#include "base/log.h"
#include "net/shown_address.h"

void LogRequestFailure(const HttpSession& session) {
  if (session.LastFailure().empty()) return;
  LogWrite(u"request %s failed: %s", AddressWithoutSecrets(session.LastAddress()),
           session.LastFailure());
}

void LogRequestStatus(const HttpSession& session, int status) {
  LogWrite(u"request %s answered with status %d", AddressWithoutSecrets(session.LastAddress()),
           status);
}
