/*
 * Runs a copy of this test program as a game client that other tests can detect. The constructor
 * copies the program, names the stop file in an environment variable and starts the copy with a
 * filter for the one test here, which polls for that file. Stop creates the file and waits for the
 * process, so the folder must outlive the object.
 */
#include "update/game_client_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/process_values.h"
#include "platform/fs.h"
#include "update/guard/game_process.h"

namespace {

const char kStopFileVariable[] = "VORAND_STAND_IN_STOP_FILE";

void SetVariable(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

}  // namespace

// This test program, copied as vorand.bin into a folder and started with this
// test's filter, plays a running game client until its stop file appears.
TEST(GameClientStandIn, RunsUntilItsStopFileAppears) {
  const char* stopFile = std::getenv(kStopFileVariable);
  if (!stopFile || !*stopFile) GTEST_SKIP() << "only run as a stand-in game client";
  // The limit ends the process even if nobody ever creates the stop file.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!std::filesystem::exists(stopFile) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

StandInClient::StandInClient(const std::filesystem::path& folder) : folder_(folder) {
  const std::u16string client = GameFolder + kGameClientName;
  started_ = plat::CopyFileReplace(plat::ModuleFileName(), client);
  std::error_code ignored;
  std::filesystem::permissions(folder / "vorand.bin", std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  // Set before the start, because the child takes its environment from this process at that
  // moment.
  SetVariable(kStopFileVariable, (folder / "stop").string());
  plat::ProcessStart start;
  start.application = client;
  start.commandLine = u"\"" + client + u"\" --gtest_filter=GameClientStandIn.*";
  start.hidden = true;
  started_ = started_ && process_.Start(start);
  // Emptied again so that this test skips in the parent; it treats an empty value like a missing
  // one.
  SetVariable(kStopFileVariable, "");
  // Give the system time to list the new process under its image.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

void StandInClient::Stop() {
  // The destructor calls Stop again after an explicit call.
  if (stopped_) return;
  stopped_ = true;
  std::ofstream(folder_ / "stop", std::ios::binary) << "";
  process_.Wait(20000);
}

StandInClient::~StandInClient() { Stop(); }
