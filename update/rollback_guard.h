// Refuses file lists older than one this game folder already ran with: anyone
// who can answer for the file server could otherwise serve an older, correctly
// signed list and take the game and the launcher back to an older build.
// The newest "created" accepted is kept in launcher.created in the game folder.
#pragma once

#include <cstdint>
#include <string>

// GameFolder + "launcher.created".
std::u16string CreatedFloorFilePath();

struct CreatedFloor {
  bool known = false;  // false: no file, or one that holds no number
  bool garbled = false;  // the file is there but holds no number
  int64_t value = 0;
};

// Reads launcher.created: one decimal number ("-" allowed), a line feed after
// it or not, nothing else.
CreatedFloor ReadCreatedFloor();

// Writes the number and a line feed to a temporary file beside launcher.created
// that then replaces it, so a crash leaves the old value whole. False when it
// could not be written (the old file stays as it was).
bool SaveCreatedFloor(int64_t value);

// The check of an accepted list's "created" before anything is done with it:
// false (with a log line naming both values) when it is lower than the stored
// value; otherwise true, and a higher value (or the first) is stored. A
// missing or garbled file sets no floor.
bool AcceptListCreated(int64_t created);
