/*
 * Recognises the game client by path or name, ignoring case; IsGameClientName relies on
 * kGameClientName being lower case.
 */
#include "update/game_process.h"

#include "app/process_values.h"
#include "base/text.h"

bool IsThisGameClientPath(const std::u16string& imagePath) {
  return LowerCaseWide(imagePath) == LowerCaseWide(GameFolder + kGameClientName);
}

bool IsGameClientName(const std::u16string& fileName) {
  return LowerCaseWide(fileName) == kGameClientName;
}
