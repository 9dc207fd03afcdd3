// Placeholder until the window lands.
#include "platform/window.h"

int RunWindowMode(int showCommand) { return 1; }
