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
  // Not a file of the launcher's own (a link, a hard link, a FIFO, a device,
  // another user's file): not read, and garbled too.
  bool notOwn = false;
  // There but not readable (held by another program, a folder, no right to
  // read): the floor is unknown, so no list may be taken.
  bool unreadable = false;
  int64_t value = 0;
};

// Reads launcher.created: one decimal number ("-" allowed), a line feed after
// it or not, nothing else. Never waits on what has the name.
CreatedFloor ReadCreatedFloor();

// Writes the number and a line feed to a temporary file beside launcher.created
// that then replaces it, so a crash leaves the old value whole. False when it
// could not be written (the old file stays as it was).
bool SaveCreatedFloor(int64_t value);

// The check of an accepted list's "created" before anything is done with it:
// false (with a log line naming both values) when it is lower than the stored
// value, and false (with a log line) when launcher.created is there but
// cannot be read; otherwise true, and a higher value (or the first) is
// stored. A missing or garbled file sets no floor. A foreign one (notOwn)
// sets none either while the rights are not held (anyone could have made
// it); while they are held (rightsHeld: the run that adopted the folder
// dropped every floor it found, and no one else may write there since) only
// the launcher could have written the floor, so a foreign one is a floor
// that cannot be read and refuses the list.
bool AcceptListCreated(int64_t created, bool rightsHeld);
