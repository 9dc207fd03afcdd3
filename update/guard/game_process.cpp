/*
 * Recognises the game client by full path or by bare file name, ignoring case.
 */
#include "update/guard/game_process.h"

#include "base/text.h"
#include "core/process_values.h"

bool IsThisGameClientPath(const std::u16string& imagePath) {
  return LowerCaseWide(imagePath) == LowerCaseWide(GameFolder + kGameClientName);
}

// Only fileName is lowered, so kGameClientName itself must stay lowercase.
bool IsGameClientName(const std::u16string& fileName) {
  return LowerCaseWide(fileName) == kGameClientName;
}
