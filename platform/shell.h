// Handing things to the desktop.
#pragma once

#include <string>

namespace plat {

// Opens a web address in the default browser (explorer.exe by its full path on
// Windows, xdg-open on Linux; never through a shell).
void OpenWebAddress(const std::u16string& address);

}  // namespace plat
