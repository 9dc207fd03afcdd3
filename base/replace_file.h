// Writing a file of the launcher's own (launcher.cache, launcher.created) or a
// game configuration file so that a write cut short by a crash, a power loss
// or a full disk leaves the previous file whole: the content goes to a
// temporary file beside it, which is flushed to the disk and then replaces it.
#pragma once

#include <functional>
#include <string>

#include "platform/fs.h"

// Who may open the file written: whoever may read its folder (a game
// configuration file), or the administrators alone (the launcher's own
// state: plat::OpenMode::CreatePrivate). The temporary is made so from the
// start and the move keeps it so.
enum class FileReaders { Folders, Administrators };

// Makes temporary as a new file (whatever had the name is removed first, see
// RemoveLeftTemporary), lets write fill it (false: a write failed) and returns
// once its bytes are on the disk. False when it does not open, a write failed
// or the flush was refused; the temporary is then deleted if it was made.
bool WriteFlushedTemporary(const std::u16string& temporary,
                           const std::function<bool(plat::File&)>& write,
                           FileReaders readers = FileReaders::Folders);

// Writes target + ".tmp" as WriteFlushedTemporary does and moves it over
// target. False when the temporary could not be written or the move failed;
// the temporary is then deleted if it was made.
bool ReplaceThroughTemporary(const std::u16string& target,
                             const std::function<bool(plat::File&)>& write,
                             FileReaders readers = FileReaders::Folders);
