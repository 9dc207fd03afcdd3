// Holds a file the way a virus scanner does right after it is written: opened
// for reading and shared with no one, so that nobody may move, replace or
// delete it. Written for the Windows build, run under Wine by the end-to-end
// tests.
//
// usage: vorand-hold-file [--wait] [--share-write] [--mutex] FILE READY RELEASE
// Opens FILE, creates READY once it holds it, keeps it until RELEASE exists
// (looked for every 20 ms, at most ten minutes), then closes it and ends.
// --wait: a FILE not there yet is waited for (looked for every millisecond,
// at most ten minutes), so that it is held from the moment it appears.
// --share-write: others may read and write it meanwhile (and so flush it),
// but still not move, replace or delete it.
// --mutex: FILE is the name of a mutex, which is created and owned instead,
// as a squatter would take a lock's name.
// Exit code 0, or 1 when FILE cannot be opened.
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  bool wait = false;
  bool mutex = false;
  DWORD share = 0;
  int first = 1;
  for (; first < argc && argv[first][0] == L'-'; ++first) {
    if (wcscmp(argv[first], L"--wait") == 0) {
      wait = true;
    } else if (wcscmp(argv[first], L"--mutex") == 0) {
      mutex = true;
    } else if (wcscmp(argv[first], L"--share-write") == 0) {
      share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    } else {
      return 2;
    }
  }
  if (argc - first != 3) return 2;
  const wchar_t* file = argv[first];
  const wchar_t* ready = argv[first + 1];
  const wchar_t* release = argv[first + 2];
  HANDLE held = INVALID_HANDLE_VALUE;
  if (mutex) {
    held = CreateMutexW(nullptr, TRUE, file);
    if (!held) held = INVALID_HANDLE_VALUE;
  }
  for (int i = 0; !mutex && i < (wait ? 600000 : 1); ++i) {
    held = CreateFileW(file, GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
    if (held != INVALID_HANDLE_VALUE) break;
    if (wait) Sleep(1);
  }
  if (held == INVALID_HANDLE_VALUE) return 1;
  CloseHandle(CreateFileW(ready, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                          nullptr));
  for (int i = 0; i < 30000; ++i) {
    if (GetFileAttributesW(release) != INVALID_FILE_ATTRIBUTES) break;
    Sleep(20);
  }
  CloseHandle(held);
  return 0;
}
