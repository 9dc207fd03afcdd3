// The Windows splitting rules as the Linux build applies them before it starts
// a program.
#ifndef _WIN32
#include "platform/posix/command_line_split.h"

#include <gtest/gtest.h>

namespace {

using Args = std::vector<std::u16string>;

TEST(CommandLineSplit, FollowsTheWindowsRules) {
  struct Case {
    const char* name;
    std::u16string line;
    Args expected;
  } cases[] = {
      {"quoted program with spaces", u"\"C:\\Game Dir\\vorand.bin\" --ticket=abc --build=7",
       {u"C:\\Game Dir\\vorand.bin", u"--ticket=abc", u"--build=7"}},
      {"program name keeps its backslashes", u"C:\\a\\b.exe x", {u"C:\\a\\b.exe", u"x"}},
      {"only the program", u"\"\\tmp\\game\\launcher\"", {u"\\tmp\\game\\launcher"}},
      {"runs of blanks and tabs", u"p  a \t b  ", {u"p", u"a", u"b"}},
      {"quoted blank inside an argument", u"p --x=\"a b\"c", {u"p", u"--x=a bc"}},
      {"escaped quote", u"p a\\\"b", {u"p", u"a\"b"}},
      {"2n backslashes before a quote", u"p \"a\\\\\" b", {u"p", u"a\\", u"b"}},
      {"2n+1 backslashes before a quote", u"p a\\\\\\\"b", {u"p", u"a\\\"b"}},
      {"backslashes not before a quote", u"p a\\\\b\\", {u"p", u"a\\\\b\\"}},
      {"doubled quote inside quotes", u"p \"a\"\"b\"", {u"p", u"a\"b"}},
      {"empty quoted argument", u"p \"\" x", {u"p", u"", u"x"}},
      {"unclosed quote runs to the end", u"p \"a b", {u"p", u"a b"}},
      {"empty line", u"", {u""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plat::posix::SplitCommandLine(c.line), c.expected) << c.name;
  }
}

}  // namespace
#endif
