// The folder's lock: launcher.lock in the game folder, one holder at a time,
// and nothing an ordinary user can plant or hold at its name or on the folder
// keeps the next launcher out.
#include "platform/folder_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "common/temp_game_folder.h"
#include "core/process_values.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

using plat::LockResult;

TEST(FolderLockTest, OneHolderAtATimeAndAWaiterTakesItOnceTheHolderGoes) {
  TempGameFolder game;
  const std::u16string gameFolder = GameFolder;
  auto first = std::make_unique<plat::FolderLock>();
  ASSERT_EQ(first->TryAcquire(gameFolder), LockResult::Acquired);
  EXPECT_TRUE(fs::is_regular_file(game.Path("launcher.lock")));
  auto waiter = std::make_unique<plat::FolderLock>();
  plat::FolderLock& second = *waiter;
  EXPECT_EQ(second.TryAcquire(gameFolder), LockResult::HeldByAnother);
  EXPECT_EQ(second.Acquire(gameFolder, 200), LockResult::HeldByAnother);
  {
    // One that never got the lock removes nothing as it goes.
    plat::FolderLock gaveUp;
    EXPECT_EQ(gaveUp.TryAcquire(gameFolder), LockResult::HeldByAnother);
  }
  EXPECT_TRUE(fs::is_regular_file(game.Path("launcher.lock")));
  {
    // Another folder has a lock of its own.
    TempGameFolder other;
    plat::FolderLock elsewhere;
    EXPECT_EQ(elsewhere.TryAcquire(GameFolder), LockResult::Acquired);
  }
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    first.reset();
  });
  // The headless wait: until the holder lets go.
  EXPECT_EQ(second.Acquire(gameFolder, UINT32_MAX), LockResult::Acquired);
  release.join();
#ifndef _WIN32
  // The file stays from run to run, the launcher's own and open to no one else.
  struct stat st;
  ASSERT_EQ(::lstat(game.Path("launcher.lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, ::geteuid());
#endif
  // The holder takes the file with it: a run leaves no trace of its lock.
  waiter.reset();
  for (int i = 0; i < 100 && fs::exists(fs::symlink_status(game.Path("launcher.lock"))); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(game.Path("launcher.lock"))));
}

// Whatever was planted at the lock's name before the folder was the
// administrators' is removed (never what it leads to) and the lock made anew;
// a folder with items in it stays, and the launcher goes on without the lock.
TEST(FolderLockTest, WhatIsPlantedAtTheNameGivesWay) {
  struct Case {
    const char* what;
    std::function<void(TempGameFolder& game, const fs::path& outside)> plant;
    LockResult result;
  } cases[] = {
      {"a file a stopped system left", [](TempGameFolder& game,
                                          const fs::path&) { game.Write("launcher.lock", "x"); },
       LockResult::Acquired},
      {"an empty folder",
       [](TempGameFolder& game, const fs::path&) { fs::create_directory(game.Path("launcher.lock")); },
       LockResult::Acquired},
      {"a folder with items",
       [](TempGameFolder& game, const fs::path&) { game.Write("launcher.lock/inside", "x"); },
       LockResult::NameTaken},
#ifndef _WIN32
      {"a link to the user's own file",
       [](TempGameFolder& game, const fs::path& outside) {
         fs::create_symlink(outside, game.Path("launcher.lock"));
       },
       LockResult::Acquired},
      {"a second name of the user's own file",
       [](TempGameFolder& game, const fs::path& outside) {
         fs::create_hard_link(outside, game.Path("launcher.lock"));
       },
       LockResult::Acquired},
      {"a FIFO",
       [](TempGameFolder& game, const fs::path&) {
         ASSERT_EQ(::mkfifo(game.Path("launcher.lock").c_str(), 0666), 0);
       },
       LockResult::Acquired},
      {"another user's file",
       [](TempGameFolder& game, const fs::path&) {
         game.Write("launcher.lock", "");
         ASSERT_EQ(::chmod(game.Path("launcher.lock").c_str(), 0666), 0);
         ASSERT_EQ(::lchown(game.Path("launcher.lock").c_str(), 65534, 65534), 0);
       },
       LockResult::Acquired},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
#ifndef _WIN32
    if (std::string(c.what) == "another user's file" && ::geteuid() != 0) continue;
#endif
    TempGameFolder outsideFolder;
    outsideFolder.Write("mine", "the user's bytes");
    const fs::path outside = outsideFolder.Path("mine");
    TempGameFolder game;
    c.plant(game, outside);
    plat::FolderLock lock;
    EXPECT_EQ(lock.TryAcquire(GameFolder), c.result);
    EXPECT_EQ(outsideFolder.Read("mine"), "the user's bytes");
    if (c.result != LockResult::Acquired) continue;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(game.Path("launcher.lock"))));
    plat::FolderLock second;
    EXPECT_EQ(second.TryAcquire(GameFolder), LockResult::HeldByAnother);
  }
}

#ifndef _WIN32
// The old lock was a flock on the folder itself, which anyone may open: held
// by another process it changes nothing now.
TEST(FolderLockTest, AFlockOnTheFolderItselfKeepsNoLauncherOut) {
  TempGameFolder game;
  const int folder = ::open(game.Path("").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  ASSERT_EQ(::flock(folder, LOCK_EX | LOCK_NB), 0);
  plat::FolderLock lock;
  EXPECT_EQ(lock.TryAcquire(GameFolder), LockResult::Acquired);
  ::close(folder);
}
#else
// The old lock was a mutex named after the folder's lowered path, which any
// user may create first: held by another, it changes nothing now.
TEST(FolderLockTest, AMutexOfTheOldNameKeepsNoLauncherOut) {
  TempGameFolder game;
  std::wstring lower(GameFolder.begin(), GameFolder.end());
  CharLowerBuffW(lower.data(), static_cast<DWORD>(lower.size()));
  uint64_t hash = 14695981039346656037ull;
  for (wchar_t unit : lower) {
    hash ^= static_cast<uint16_t>(unit);
    hash *= 1099511628211ull;
  }
  wchar_t suffix[17];
  for (int i = 15; i >= 0; --i, hash >>= 4) suffix[i] = L"0123456789abcdef"[hash & 15];
  suffix[16] = 0;
  HANDLE global = CreateMutexW(nullptr, TRUE, (L"Global\\VorandLauncher-" + std::wstring(suffix)).c_str());
  HANDLE local = CreateMutexW(nullptr, TRUE, (L"Local\\VorandLauncher-" + std::wstring(suffix)).c_str());
  ASSERT_TRUE(global && local);
  // Taken on another thread, where the mutexes are not owned.
  LockResult result = LockResult::Unavailable;
  std::thread([&] {
    plat::FolderLock lock;
    result = lock.TryAcquire(GameFolder);
  }).join();
  EXPECT_EQ(result, LockResult::Acquired);
  CloseHandle(global);
  CloseHandle(local);
}

TEST(FolderLockTest, TheLockFileIsSharedWithNoOne) {
  TempGameFolder game;
  plat::FolderLock lock;
  ASSERT_EQ(lock.TryAcquire(GameFolder), LockResult::Acquired);
  const std::wstring path = (game.Path("launcher.lock")).wstring();
  HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(reader, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
}
#endif

}  // namespace
