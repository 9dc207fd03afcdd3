// publishing.lock in the game folder: while it is fresh, launchers on this PC
// leave the game files alone. They ignore it once it is an hour old, so a long
// pack writes it again from time to time.
#pragma once

#include <cstdint>
#include <string>

class PublishingLockFile {
 public:
  PublishingLockFile() = default;
  ~PublishingLockFile();  // removes the file when it was written
  PublishingLockFile(const PublishingLockFile&) = delete;
  PublishingLockFile& operator=(const PublishingLockFile&) = delete;

  // Writes folder (ending in "\") + "publishing.lock" with the text; false
  // when it cannot be written.
  bool Create(const std::u16string& folder, const std::string& text);
  // Writes the file again when it was last written long enough ago (a few
  // minutes) to keep it well within the hour.
  void RefreshIfDue();
  void Remove();

 private:
  bool Write();

  std::u16string path_;
  std::string text_;
  uint64_t writtenAt_ = 0;  // tick count in ms
  bool held_ = false;
};
