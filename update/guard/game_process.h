// Whether the game client of this installation is running.
#pragma once

#include <string>

// The game client's file name looked for among the processes.
inline constexpr char16_t kGameClientName[] = u"vorand.bin";

// True when a process runs the game folder's client, GameFolder +
// "vorand.bin": natively the same file (device and inode, or the client's own
// file deleted by a replace while it ran), on Windows the same full image path
// or the same file. A process whose program cannot be read never counts, nor
// one that only bears the client's name. False also when the process list
// cannot be read.
bool IsGameRunning();

// Whether a full image path ("\" form, any case) is this installation's game
// client: GameFolder + "vorand.bin", both sides lowered.
bool IsThisGameClientPath(const std::u16string& imagePath);

// Whether a file name is "vorand.bin", case-insensitively.
bool IsGameClientName(const std::u16string& fileName);
