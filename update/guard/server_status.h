// The website's state (/api/launcher): site address and maintenance.
#pragma once

class HttpSession;

// Copies "site", "maintenance"/"active" and "maintenance"/"end" of an accepted
// answer onto the status board; any other outcome changes nothing.
void FetchServerStatus(HttpSession& website);

// Returns once no maintenance is reported, or when QuitRequested is set;
// meanwhile shows the maintenance text and asks again every 30 seconds.
void WaitOutMaintenance(HttpSession& website);
