// The list of named errors: what each code lets its reader do, and its text
// as the log and the window read it.
#include "platform/error.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/fs.h"

namespace {

// Another file server may deliver what failed only where the failure was the
// server's or the way to it; a file that cannot be written, read or replaced
// here, and quitting, end at once whatever the server.
TEST(ErrorList, AnotherSourceMayHelpOnlyWhereTheFailureIsNotThisComputers) {
  struct Case {
    ErrorCode code;
    bool anotherSourceMayHelp;
  };
  const Case cases[] = {
      {ErrorCode::None, false},
      {ErrorCode::NoSession, true},
      {ErrorCode::NoAnswer, true},
      {ErrorCode::Stalled, true},
      {ErrorCode::BodyTooLong, true},
      {ErrorCode::BodyEncoded, true},
      {ErrorCode::BodyCorrupt, true},
      {ErrorCode::BadParts, true},
      {ErrorCode::OneRange, true},
      {ErrorCode::WriteFailed, false},
      {ErrorCode::DiskFull, false},
      {ErrorCode::Stopped, false},
      {ErrorCode::DownloadFailed, true},
      {ErrorCode::NotDelivered, true},
      {ErrorCode::CantWrite, false},
      {ErrorCode::CantReplace, false},
      {ErrorCode::CantWriteTemporary, false},
      {ErrorCode::CantReadTemporary, false},
      {ErrorCode::CantReadOldFile, false},
      {ErrorCode::CantMoveAway, false},
      {ErrorCode::CantFlush, false},
      {ErrorCode::CantSwapLauncher, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AnotherSourceMayHelp(c.code), c.anotherSourceMayHelp) << ErrorName(c.code);
  }
}

TEST(ErrorList, EveryCodeHasItsOwnName) {
  std::set<std::string> names;
  const ErrorCode last = ErrorCode::CantSwapLauncher;
  for (int code = 0; code <= static_cast<int>(last); ++code) {
    EXPECT_TRUE(names.insert(ErrorName(static_cast<ErrorCode>(code))).second)
        << ErrorName(static_cast<ErrorCode>(code));
  }
  EXPECT_STREQ(ErrorName(ErrorCode::None), "None");
  EXPECT_STREQ(ErrorName(ErrorCode::CantReplace), "CantReplace");
  EXPECT_STREQ(ErrorName(last), "CantSwapLauncher");
}

// The texts read as they always have: a fixed text with the path and the
// system's number put in, or the failing layer's own line.
TEST(ErrorList, TextsReadAsTheLogHasThem) {
  struct Case {
    Error error;
    std::u16string text;
  };
  const std::u16string path = u"C:\\Games\\Vorand\\data\\a.bin";
  Error replace = NamedError(ErrorCode::CantReplace, path);
  replace.system = 32;
  Error highNumber = NamedError(ErrorCode::CantReplace, path);
  highNumber.system = 4294967295u;
  Error moveAway = NamedError(ErrorCode::CantMoveAway, u"data\\old.bin");
  moveAway.system = 5;
  const Case cases[] = {
      {NamedError(ErrorCode::CantWrite, path), u"can't write " + path},
      {replace, u"can't replace " + path + u" (error 32: is the game still open?)"},
      {highNumber, u"can't replace " + path + u" (error 4294967295: is the game still open?)"},
      {NamedError(ErrorCode::DownloadFailed, u"data/a.bin"), u"download failed: data/a.bin"},
      {NamedError(ErrorCode::CantWriteTemporary), u"can't write the temporary file"},
      {NamedError(ErrorCode::CantReadTemporary), u"can't read the temporary file"},
      {NamedError(ErrorCode::CantReadOldFile), u"can't read the old file"},
      {NamedError(ErrorCode::NoSession, u"http://127.0.0.1/x"), u"no open session"},
      {moveAway, u"could not move away data\\old.bin (error 5)"},
      // A code without a fixed text is its detail, even when it names a path.
      {DescribedError(ErrorCode::NoAnswer, u"timed out (12002)"), u"timed out (12002)"},
      {DescribedError(ErrorCode::NotDelivered, u"status 404, 9 of 20000 bytes"),
       u"status 404, 9 of 20000 bytes"},
      {NamedError(ErrorCode::DiskFull, path), u""},
      {Error(), u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorText(c.error), c.text) << ErrorName(c.error.code);
  }
}

TEST(ErrorList, ASystemErrorKeepsTheThreadsLastNumber) {
  const std::u16string path = u"C:\\Games\\Vorand\\a.bin";
  plat::RestoreLastError(5);
  const Error error = SystemError(ErrorCode::CantReplace, "MoveFileReplaceWriteThrough", path);
  EXPECT_EQ(error.code, ErrorCode::CantReplace);
  EXPECT_STREQ(error.call, "MoveFileReplaceWriteThrough");
  EXPECT_EQ(error.subject, path);
  EXPECT_EQ(error.system, 5u);
  EXPECT_EQ(plat::LastError(), 5u);  // left for a caller that reads it after
  EXPECT_TRUE(error.Failed());
  EXPECT_FALSE(Error().Failed());
}

}  // namespace
