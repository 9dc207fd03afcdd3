// Text for the operator who asked for it on the command line (--version).
#pragma once

#include <string>

namespace plat {

// Shows the text (lines ending in "\n"). On Linux it goes to standard output.
// The Windows program has no console of its own: the text goes to its
// standard output when that was redirected (a file or a pipe), else to the
// console of the program that started it (cmd.exe, PowerShell), else into a
// message box.
void ShowOperatorText(const std::u16string& text);

// A path of the layer's form ("\" between folders) as the system writes it.
std::u16string ShownPath(const std::u16string& path);

}  // namespace plat
