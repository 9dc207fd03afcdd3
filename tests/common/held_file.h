// A file held open by "another program" for a while, as a virus scanner holds
// a file just written: opened for reading and shared for reading only, so on
// Windows nobody may move, replace or delete it meanwhile (POSIX has no such
// rule, and the operations go through at once there).
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/fs.h"

class HeldFile {
 public:
  // Holds path until release() turns true (polled every 10 ms), then for
  // linger more.
  HeldFile(const std::u16string& path, std::function<bool()> release,
           std::chrono::milliseconds linger = std::chrono::milliseconds(300)) {
    held_ = file_.Open(path, plat::OpenMode::ReadShared);
    thread_ = std::thread([this, release, linger] {
      while (!stop_.load() && !release()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::this_thread::sleep_for(linger);
      file_.Close();
    });
  }
  ~HeldFile() {
    stop_ = true;
    thread_.join();
  }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  bool held() const { return held_; }

  // True when this system refuses to move a file held this way (Windows).
  static bool SystemEnforcesSharing(const std::u16string& folder) {
    const std::u16string probe = folder + u"sharing-probe", moved = probe + u".moved";
    {
      plat::File create;
      if (!create.Open(probe, plat::OpenMode::WriteTruncate)) return false;
    }
    bool refused = false;
    {
      plat::File hold;
      hold.Open(probe, plat::OpenMode::ReadShared);
      refused = !plat::RenameFile(probe, moved) && plat::IsHeldError(plat::LastError());
    }
    plat::DeleteFile(probe);
    plat::DeleteFile(moved);
    return refused;
  }

 private:
  plat::File file_;
  bool held_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};
