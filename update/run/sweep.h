// The sweep of unknown files: files the list does not know are moved (never
// deleted) into GameFolder + "_removed_by_launcher\" under their relative path.
#pragma once

#include <string>
#include <vector>

#include "base/json.h"
#include "update/list/manifest.h"

// Name of the aside folder inside the game folder.
inline constexpr char16_t kAsideFolderName[] = u"_removed_by_launcher";

// Sweeps the top of the game folder by the lowered name endings of
// clean["top"], and the whole trees of the folders of clean["dirs"] (skipping
// ".launcher-part" files and elements that could reach outside the game
// folder). Returns how many files were moved; failed moves are logged.
int SweepUnknownFiles(const JsonValue& clean, const PathIndex& index);

// The files SweepUnknownFiles would move now, relative to the game folder
// ("\\" between folders, names as listed by the system), found by the same walk
// without moving or logging anything: an update run looks among them for
// contents it would otherwise fetch, before the sweep moves them.
std::vector<std::u16string> FilesToSweep(const JsonValue& clean, const PathIndex& index);

// Moves GameFolder + relativePath into the aside folder (a name already taken
// there gets "." and the tick count appended); logs the outcome.
bool MoveAside(const std::u16string& relativePath);

// The same, with the reason the log line gives in place of "not part of the
// game".
bool MoveAsideBecause(const std::u16string& relativePath, const char16_t* reason);
