#include "platform/window.h"

#include <cstdio>

int RunWindowMode(int showCommand) {
  std::fputs("vorand-launcher: this build has no window; run it with --update-only\n", stderr);
  return 1;
}

bool BringLauncherWindowToFront(const std::u16string& folder) { return false; }
