// START GAME: publishing lock and maintenance checks, the ticket, the game client.
#pragma once

#include <string>

// True when the game client process was created (the launcher then closes).
bool StartGame();

// 1 to 200 characters from a-z, A-Z, 0-9, ".", "_" and "-".
bool IsValidTicket(const std::string& ticket);
