// The results of an HttpSession request that are not the server's status.
// Beside each, the session's LastError() names the failure by its code in
// the list of errors (platform/error.h).
#pragma once

// No answer: the transport failed or the body broke off (NoAnswer, Stalled,
// BodyTooLong, BodyEncoded; the session's LastFailure says why).
inline constexpr int kHttpTransportFailure = 0;
// Into a file (or into memory under a rate limit): the file could not be
// written (WriteFailed, DiskFull), or QuitRequested ended the transfer
// (Stopped).
inline constexpr int kHttpStopped = -1;
// GetRangesToFile: the answer's parts are not the ranges asked for (BadParts;
// the session's LastFailure says how).
inline constexpr int kHttpBadParts = -2;
// GetRangesToFile: a 206 answer of one range to a request for several
// (OneRange).
inline constexpr int kHttpOneRange = -3;
// GetRangesToFile: a 416 to a request for several ranges that all lie within
// the object (Varnish answers so): the server takes one range a request.
inline constexpr int kHttpSeveralRefused = -4;
// GetRangesToFile: a well-framed multipart answer that ends after the parts of
// the first ranges asked for (lighttpd gives at most 10); their bytes were
// written, the session's RangeDialect says how many.
inline constexpr int kHttpFewerParts = -5;
