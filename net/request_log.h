// Log lines that explain a request without a usable answer, for the operator.
#pragma once

#include "net/http_session.h"

// "request %s failed: %s" with the last request's address and the session's
// reason, when the last request gave 0; nothing otherwise.
void LogRequestFailure(const HttpSession& session);

// "request %s answered with status %d" with the last request's address.
void LogRequestStatus(const HttpSession& session, int status);
