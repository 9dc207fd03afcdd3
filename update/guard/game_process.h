// Whether the game client of this installation is running.
#pragma once

#include <string>

// The game client's file name looked for among the processes.
inline constexpr char16_t kGameClientName[] = u"vorand.bin";

// True when a process named vorand.bin runs from GameFolder, or when such a
// process exists whose image path cannot be inspected; false otherwise, also
// when the process list cannot be read.
bool IsGameRunning();

// Whether a full image path ("\" form, any case) is this installation's game
// client: GameFolder + "vorand.bin", both sides lowered.
bool IsThisGameClientPath(const std::u16string& imagePath);

// Whether a file name is "vorand.bin", case-insensitively.
bool IsGameClientName(const std::u16string& fileName);
