// Writing a file of the launcher's own (launcher.cache, launcher.created) so
// that a write cut short by a crash or a full disk leaves the previous file
// whole: the content goes to a temporary file beside it, which then replaces it.
#pragma once

#include <functional>
#include <string>

#include "platform/fs.h"

// Makes target + ".tmp" as a new file (whatever had the name is removed
// first, see RemoveLeftTemporary), lets write fill it (false: a write failed)
// and moves it over target. False when the temporary does not open, a write
// failed or the move failed; the temporary is then deleted if it was made.
bool ReplaceThroughTemporary(const std::u16string& target,
                             const std::function<bool(plat::File&)>& write);
