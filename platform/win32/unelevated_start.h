// Starting a program without elevation from an elevated process.
#pragma once

#include <windows.h>

namespace plat::win32 {

// True unless the calling process's token reads back as not elevated.
bool RunsElevated();

// Creates the process as CreateProcessW would, but with an unelevated token
// of the desktop user: the shell's, else the linked limited token of the
// caller's where the system hands it out usable. The process is created
// suspended and resumed only once its own token reads back as not elevated;
// one that would run elevated is ended before it runs. False with
// ERROR_NO_TOKEN when no unelevated process could be made, or with the
// system's error when the program itself could not be started.
bool CreateUnelevatedProcess(const wchar_t* application, wchar_t* commandLine, DWORD creation,
                             const wchar_t* folder, STARTUPINFOW* startup,
                             PROCESS_INFORMATION* info);

}  // namespace plat::win32
