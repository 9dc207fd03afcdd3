/*
 * Shows the system's folder dialog and works out a default install folder, both given as UTF-16
 * strings. An empty string stands for every failure and for a cancelled dialog alike, so callers
 * cannot tell these apart. COM must already be initialised on the calling thread, or the dialog
 * cannot be created.
 */
#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <string>

#include "platform/folder_picker.h"

namespace {

std::u16string FromWide(const wchar_t* text) {
  // The cast relies on wchar_t being 16 bits wide on Windows.
  return text ? std::u16string(reinterpret_cast<const char16_t*>(text)) : std::u16string();
}

const wchar_t* Wide(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

}  // namespace

namespace plat {

std::u16string PickFolder(const std::u16string& title, const std::u16string& start) {
  IFileOpenDialog* dialog = nullptr;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                              IID_PPV_ARGS(&dialog)))) {
    return {};
  }
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  // Added to the options read back, so the dialog's defaults stay.
  dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
  dialog->SetTitle(Wide(title));
  IShellItem* folder = nullptr;
  // A start folder that cannot be resolved is skipped; the dialog still opens.
  if (!start.empty() &&
      SUCCEEDED(SHCreateItemFromParsingName(Wide(start), nullptr, IID_PPV_ARGS(&folder)))) {
    dialog->SetFolder(folder);
    folder->Release();
  }
  std::u16string chosen;
  IShellItem* result = nullptr;
  // Called on the window's thread: its active window is the launcher's.
  if (SUCCEEDED(dialog->Show(GetActiveWindow())) && SUCCEEDED(dialog->GetResult(&result))) {
    wchar_t* path = nullptr;
    if (SUCCEEDED(result->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
      chosen = FromWide(path);
      CoTaskMemFree(path);
    }
    result->Release();
  }
  dialog->Release();
  return chosen;
}

std::u16string DefaultInstallFolder() {
  wchar_t* path = nullptr;
  std::u16string folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_ProgramFilesX86, 0, nullptr, &path))) {
    folder = FromWide(path) + u"\\Vorand";
  }
  // Runs after a failure too: freeing null does nothing.
  CoTaskMemFree(path);
  return folder;
}

}  // namespace plat
