// START GAME: publishing lock and maintenance checks, the ticket, the game client.
#pragma once

#include <string>

// What the START GAME requests decided.
enum class GameStartOutcome {
  Running,        // still asking the website (only from TakeGameStart)
  Started,        // the game client process was created: the launcher closes
  BackToWaiting,  // a publishing lock or a maintenance: a new update run must start
  NotStarted,     // no ticket or no client; the status line tells why
};

// The publishing-lock check, the status and ticket requests and the client's
// start, on the calling thread; starts no update run. Callable from any thread.
GameStartOutcome RequestGameStart();

// RequestGameStart, then on BackToWaiting a new update run (window thread
// only). True when the game client process was created.
bool StartGame();

// The START GAME requests on a thread of their own, so that the window keeps
// answering while the website is slow. Window thread only.
// False when a start is still running or no thread could be made.
bool BeginGameStart();
// Running while the requests run; then their outcome, once (the thread is
// joined), and NotStarted when none was begun.
GameStartOutcome TakeGameStart();
// At the end of the process: returns once no start runs any more (it is then
// joined), at once when none was begun.
void WaitForGameStart();

// 1 to 200 characters from a-z, A-Z, 0-9, ".", "_" and "-".
bool IsValidTicket(const std::string& ticket);
