// A stand-in game client: this test program copied into a game folder as
// vorand.bin and started there, running until the object is destroyed.
#pragma once

#include <filesystem>

#include "common/temp_game_folder.h"
#include "platform/process.h"

class StandInClient {
 public:
  explicit StandInClient(const TempGameFolder& folder) : StandInClient(folder.Path("")) {}
  // A client in folder, which GameFolder names.
  explicit StandInClient(const std::filesystem::path& folder);
  ~StandInClient();
  StandInClient(const StandInClient&) = delete;
  StandInClient& operator=(const StandInClient&) = delete;

  bool started() const { return started_; }
  // Ends the client now (the destructor does it otherwise).
  void Stop();

 private:
  std::filesystem::path folder_;
  plat::Process process_;
  bool started_ = false;
  bool stopped_ = false;
};
