// The Windows rules for splitting one command line into arguments, so that the
// POSIX build starts programs with the arguments Windows would give them.
#pragma once

#include <string>
#include <vector>

namespace plat::posix {

// The first argument ends at the next quote when it starts with one, otherwise
// at a blank, and knows no escapes. Later arguments: blanks separate outside
// quotes; 2n backslashes before a quote give n backslashes and the quote opens
// or closes; 2n+1 give n backslashes and a literal quote; "" inside quotes is a
// literal quote; other backslashes are literal.
std::vector<std::u16string> SplitCommandLine(const std::u16string& commandLine);

}  // namespace plat::posix
