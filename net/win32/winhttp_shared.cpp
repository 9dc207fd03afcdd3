// winhttp.h declares WINHTTP_CONNECTION_INFO only after the socket types.
#include <winsock2.h>

#include "net/win32/winhttp_shared.h"

#include <cstring>
#include <vector>

#include "platform/win32/system_dll.h"

namespace {

// Weak pointers let a lookup find a handle without keeping it open.
struct Registry {
  std::mutex lock;
  std::vector<std::pair<std::u16string, std::weak_ptr<SharedWinHttp>>> handles;
};

Registry& Shared() {
  static Registry registry;
  return registry;
}

}  // namespace

SharedWinHttp::~SharedWinHttp() {
  static const auto closeHandle =
      SystemFunction<decltype(&WinHttpCloseHandle)>(L"winhttp.dll", "WinHttpCloseHandle");
  if (session && closeHandle) closeHandle(session);
}

int SharedWinHttp::NewConnection(HINTERNET request) {
  static const auto queryOption =
      SystemFunction<decltype(&WinHttpQueryOption)>(L"winhttp.dll", "WinHttpQueryOption");
  if (!queryOption) return -1;
  WINHTTP_CONNECTION_INFO info;
  // Bytes WinHTTP leaves unwritten stay zero, so the same two ends give the same raw bytes on
  // every call.
  std::memset(&info, 0, sizeof info);
  info.cbSize = sizeof info;
  DWORD size = sizeof info;
  if (!queryOption(request, WINHTTP_OPTION_CONNECTION_INFO, &info, &size)) return -1;
  const std::string ends(reinterpret_cast<const char*>(&info.LocalAddress),
                         sizeof info.LocalAddress + sizeof info.RemoteAddress);
  std::lock_guard<std::mutex> hold(lock_);
  // A connection's first request inserts its ends and gives 1; later ones find them there and give
  // 0.
  return seen_.insert(ends).second ? 1 : 0;
}

std::shared_ptr<SharedWinHttp> ShareWinHttpSession(
    const std::u16string& key, const std::function<bool(SharedWinHttp*)>& open) {
  Registry& registry = Shared();
  // Held while open runs, so two threads asking for one key cannot open two handles; open must not
  // call this function again, as the mutex is not recursive.
  std::lock_guard<std::mutex> hold(registry.lock);
  for (auto it = registry.handles.begin(); it != registry.handles.end();) {
    std::shared_ptr<SharedWinHttp> held = it->second.lock();
    if (!held) {
      it = registry.handles.erase(it);
      continue;
    }
    if (it->first == key) return held;
    ++it;
  }
  auto made = std::make_shared<SharedWinHttp>();
  // A failed open registers nothing, so the next call for the key tries again.
  if (!open(made.get())) return nullptr;
  registry.handles.emplace_back(key, made);
  return made;
}
