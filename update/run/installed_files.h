// launcher.installed: the files of the last build the launcher made whole in
// the game folder, kept for the uninstaller, which removes exactly those and
// asks before it removes anything else (the player's settings among them).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "update/list/manifest.h"

inline constexpr char16_t kInstalledFilesName[] = u"launcher.installed";

struct InstalledFile {
  std::string path;   // as listed, UTF-8
  bool seed = false;  // a file the player may edit (downloaded only when missing)
};

struct InstalledFiles {
  int64_t created = 0;  // the list's creation value
  std::vector<InstalledFile> files;
};

// After a run that left every listed file in place: writes the record when
// it does not already name this list (its creation value and file count), so
// an up-to-date start writes nothing. A path holding a line break cannot be
// recorded; the uninstaller then asks about it like any unknown file.
void RecordInstalledFiles(const Manifest& manifest);

// The record; false when there is none, it is not a file of the launcher's
// own, or it is not in this form.
bool ReadInstalledFiles(InstalledFiles* out);
