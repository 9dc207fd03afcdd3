// The folder's lock is a named mutex whose name is derived from the folder's
// path, compared without case as Windows compares paths. It lives in the
// global namespace, where only administrators and services may create names,
// so an ordinary user cannot take it first; a system that refuses the global
// name gets one of the session.
#include <windows.h>

#include "platform/folder_lock.h"
#include "platform/win32/wide_path.h"

namespace plat {

namespace {

std::wstring MutexSuffix(const std::u16string& folder) {
  std::wstring lower(folder.begin(), folder.end());
  if (!lower.empty()) CharLowerBuffW(lower.data(), static_cast<DWORD>(lower.size()));
  uint64_t hash = 14695981039346656037ull;  // FNV-1a over the UTF-16 units
  for (wchar_t unit : lower) {
    hash ^= static_cast<uint16_t>(unit);
    hash *= 1099511628211ull;
  }
  wchar_t text[17];
  for (int i = 15; i >= 0; --i, hash >>= 4) text[i] = L"0123456789abcdef"[hash & 15];
  text[16] = 0;
  return text;
}

}  // namespace

FolderLock::~FolderLock() {
  if (handle_ == -1) return;
  HANDLE mutex = reinterpret_cast<HANDLE>(handle_);
  ReleaseMutex(mutex);
  CloseHandle(mutex);
}

LockResult FolderLock::TryAcquire(const std::u16string& folder) { return Take(folder, 0); }

LockResult FolderLock::Acquire(const std::u16string& folder, uint32_t timeoutMs) {
  return Take(folder, timeoutMs);
}

LockResult FolderLock::Take(const std::u16string& folder, uint32_t timeoutMs) {
  if (handle_ == -1) {
    const std::wstring suffix = L"VorandLauncher-" + MutexSuffix(folder);
    HANDLE mutex = CreateMutexW(nullptr, FALSE, (L"Global\\" + suffix).c_str());
    if (!mutex) mutex = CreateMutexW(nullptr, FALSE, (L"Local\\" + suffix).c_str());
    if (!mutex) return LockResult::Unavailable;
    handle_ = reinterpret_cast<intptr_t>(mutex);
  }
  const DWORD wait = timeoutMs == UINT32_MAX ? INFINITE : timeoutMs;
  switch (WaitForSingleObject(reinterpret_cast<HANDLE>(handle_), wait)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:  // the other launcher ended without letting go
      return LockResult::Acquired;
    case WAIT_TIMEOUT:
      return LockResult::HeldByAnother;
    default:
      return LockResult::Unavailable;
  }
}

}  // namespace plat
