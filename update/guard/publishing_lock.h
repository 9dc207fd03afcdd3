// publishing.lock: a tool on this PC repacks or publishes the game files.
#pragma once

#include <string>

// True when the lock file exists and was written within the last hour (or in
// the future). With a text out, a true result also gives its first 255 bytes.
bool PublishingLockPresent(std::u16string* text = nullptr);

// Returns when no fresh lock file is present or QuitRequested is set.
void WaitForPublishingLock();
