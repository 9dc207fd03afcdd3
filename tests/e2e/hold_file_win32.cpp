// Holds a file the way a virus scanner does right after it is written: opened
// for reading and shared with no one, so that nobody may move, replace or
// delete it. Written for the Windows build, run under Wine by the end-to-end
// tests.
//
// usage: vorand-hold-file FILE READY RELEASE
// Opens FILE, creates READY once it holds it, keeps it until RELEASE exists
// (looked for every 20 ms, at most ten minutes), then closes it and ends.
// Exit code 0, or 1 when FILE cannot be opened.
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) return 2;
  HANDLE held = CreateFileW(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) return 1;
  CloseHandle(CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  for (int i = 0; i < 30000; ++i) {
    if (GetFileAttributesW(argv[3]) != INVALID_FILE_ATTRIBUTES) break;
    Sleep(20);
  }
  CloseHandle(held);
  return 0;
}
