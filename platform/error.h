// The launcher's one list of named errors, read by every floor: a failure is
// an Error (its code, the call that failed, the path or address it concerns,
// the system's own error number) rather than a text, and what the code
// allows (whether another file server or mirror may deliver what this one
// did not) is a property of the code, kept in the list beside its name and
// its text.
//
// A code's text is what the log and the window show. Where it has a fixed
// text, {path} stands for the Error's subject and {error} for its system
// number; where it has none, the text is the Error's detail, the one line
// the failing layer wrote (a transport's reason, how an answer went wrong).
#pragma once

#include <cstdint>
#include <string>

// What an error allows the one who meets it.
enum ErrorTrait : unsigned {
  kNoTrait = 0,
  // The failure lies with the server or the way to it, not with this
  // computer: another file server or mirror may deliver the file.
  kAnotherSourceMayHelp = 1u << 0,
};

// X(name, fixed text, traits)
#define VORAND_ERROR_LIST(X)                                                          \
  /* nothing failed */                                                                \
  X(None, u"", kNoTrait)                                                              \
  /* the network: one request of an HttpSession */                                    \
  X(NoSession, u"no open session", kAnotherSourceMayHelp)                             \
  X(NoAnswer, u"", kAnotherSourceMayHelp)    /* the transport failed or broke off */  \
  X(Stalled, u"", kAnotherSourceMayHelp)     /* the body moved too slowly */          \
  X(BodyTooLong, u"", kAnotherSourceMayHelp) /* past the limit of a body in memory */ \
  X(BodyEncoded, u"", kAnotherSourceMayHelp) /* a Content-Encoding not asked for */   \
  X(BodyCorrupt, u"", kAnotherSourceMayHelp) /* a compressed body that does not decode */ \
  X(BadParts, u"", kAnotherSourceMayHelp)    /* multipart parts not the ranges asked */  \
  X(OneRange, u"", kAnotherSourceMayHelp)    /* one range for several */              \
  X(WriteFailed, u"", kNoTrait)              /* the body's file refused a write */    \
  X(DiskFull, u"", kNoTrait)                 /* ... because its volume is full */     \
  X(Stopped, u"", kNoTrait)                  /* QuitRequested */                      \
  /* bringing a listed file to its place */                                           \
  X(DownloadFailed, u"download failed: {path}", kAnotherSourceMayHelp)                \
  X(NotDelivered, u"", kAnotherSourceMayHelp) /* one way did not give the content */  \
  X(CantWrite, u"can't write {path}", kNoTrait)                                       \
  X(CantReplace, u"can't replace {path} (error {error}: is the game still open?)", kNoTrait) \
  X(CantWriteTemporary, u"can't write the temporary file", kNoTrait)                  \
  X(CantReadTemporary, u"can't read the temporary file", kNoTrait)                    \
  X(CantReadOldFile, u"can't read the old file", kNoTrait)                            \
  /* the game folder's upkeep, for the log */                                         \
  X(CantMoveAway, u"could not move away {path} (error {error})", kNoTrait)            \
  X(CantFlush, u"could not flush {path} to the disk (error {error})", kNoTrait)       \
  X(CantSwapLauncher, u"could not swap in the new launcher (error {error})", kNoTrait)

enum class ErrorCode {
#define VORAND_ERROR_CODE(name, text, traits) name,
  VORAND_ERROR_LIST(VORAND_ERROR_CODE)
#undef VORAND_ERROR_CODE
};

struct Error {
  ErrorCode code = ErrorCode::None;
  // The call that failed, a short name: "MoveFileReplaceWriteThrough",
  // "GET"; empty when no one call did.
  const char* call = "";
  std::u16string subject;  // the path or address it concerns
  uint32_t system = 0;     // the system's error number (GetLastError, errno); 0: none
  std::u16string detail;   // the text of a code without a fixed one

  bool Failed() const { return code != ErrorCode::None; }
};

// The code's name in the list ("CantWrite").
const char* ErrorName(ErrorCode code);
// Whether another file server or mirror may deliver what failed.
bool AnotherSourceMayHelp(ErrorCode code);

// The error as the log and the window read it.
std::u16string ErrorText(const Error& error);

// A code with the path or address it concerns.
Error NamedError(ErrorCode code, std::u16string subject = {});
// A code without a fixed text and the line that says what went wrong.
Error DescribedError(ErrorCode code, std::u16string detail);
// A failed system call on the path, with the calling thread's last system
// error number (plat::LastError), which it leaves as it was.
Error SystemError(ErrorCode code, const char* call, std::u16string subject);
