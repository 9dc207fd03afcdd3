// The protected folders of a Windows system: every drive root, the root of
// the game folder's volume and of its share, the profiles root and the
// user's profile, the Windows and system folders, the Program Files and
// common-files roots (both views of a 32-bit program on 64-bit Windows), the
// ProgramData root, the temporary folder, and every known folder of the
// user's that has a path (the shell's list, IKnownFolderManager). Each by
// the final path of an open handle and, where that differs or cannot be read,
// also as the system names it. Folders on a share are taken as named: opening
// one may wait long on a server that is away.
#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <string>
#include <vector>

#include "platform/win32/wide_path.h"
#include "update/guard/game_folder_choice.h"

const bool kFolderNamesIgnoreCase = true;

namespace {

using plat::win32::FromWide;

bool IsShare(const std::u16string& path) {
  return path.size() > 2 && path[0] == u'\\' && path[1] == u'\\';
}

// The path without the separators at its end, but a drive root's ("C:\").
std::u16string Trimmed(std::u16string path) {
  while (path.size() > 1 && (path.back() == u'\\' || path.back() == u'/') &&
         !(path.size() == 3 && path[1] == u':'))
    path.pop_back();
  return path;
}

// "\\?\C:\a" -> "C:\a", "\\?\UNC\server\share" -> "\\server\share".
std::u16string WithoutExtendedPrefix(std::u16string path) {
  if (path.rfind(u"\\\\?\\UNC\\", 0) == 0) return u"\\\\" + path.substr(8);
  if (path.rfind(u"\\\\?\\", 0) == 0) return path.substr(4);
  return path;
}

std::u16string FinalPath(HANDLE handle) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 3; ++attempt) {
    const DWORD length = GetFinalPathNameByHandleW(handle, buffer.data(),
                                                   static_cast<DWORD>(buffer.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return {};
    if (length < buffer.size())
      return Trimmed(WithoutExtendedPrefix(FromWide(buffer.data(), length)));
    buffer.resize(length + 1);
  }
  return {};
}

void Add(std::vector<ProtectedFolder>& folders, const std::u16string& named,
         const std::u16string& what) {
  if (named.empty()) return;
  const std::u16string path = Trimmed(named);
  std::u16string canonical;
  if (!IsShare(path) && CanonicalFolder(path, &canonical) && canonical != path)
    folders.push_back({canonical, what});
  folders.push_back({path, what});
}

std::u16string FromSystem(UINT (WINAPI* get)(LPWSTR, UINT)) {
  wchar_t buffer[MAX_PATH + 1];
  const UINT length = get(buffer, MAX_PATH + 1);
  return length == 0 || length > MAX_PATH ? std::u16string() : FromWide(buffer, length);
}

std::u16string Variable(const wchar_t* name) {
  wchar_t buffer[32768];
  const DWORD length = GetEnvironmentVariableW(name, buffer, 32768);
  return length == 0 || length >= 32768 ? std::u16string() : FromWide(buffer, length);
}

std::u16string KnownFolderPath(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::u16string text;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path)) && path)
    text = FromWide(path, wcslen(path));
  CoTaskMemFree(path);
  return text;
}

void AddDriveRoots(std::vector<ProtectedFolder>& folders) {
  wchar_t buffer[512];
  const DWORD length = GetLogicalDriveStringsW(512, buffer);
  if (length == 0 || length >= 512) return;
  for (const wchar_t* root = buffer; *root; root += wcslen(root) + 1)
    folders.push_back({FromWide(root, wcslen(root)), u"a drive root"});
}

// The root of the volume (a drive or a folder a volume is mounted on) and of
// the share the game folder lies on.
void AddOwnRoots(std::vector<ProtectedFolder>& folders, const std::u16string& game) {
  if (IsShare(game)) {
    size_t server = game.find(u'\\', 2);
    size_t share = server == std::u16string::npos ? server : game.find(u'\\', server + 1);
    folders.push_back({game.substr(0, share), u"a share root"});
  }
  const std::wstring path =
      plat::win32::WidePath(game.empty() || game.back() == u'\\' ? game : game + u"\\");
  wchar_t volume[MAX_PATH + 1];
  if (!path.empty() && GetVolumePathNameW(path.c_str(), volume, MAX_PATH + 1))
    folders.push_back({Trimmed(FromWide(volume, wcslen(volume))), u"a volume root"});
}

// Every known folder of the user's with a path of its own, by its name
// ("Desktop", "Downloads", ...).
void AddKnownFolders(std::vector<ProtectedFolder>& folders) {
  const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  IKnownFolderManager* manager = nullptr;
  KNOWNFOLDERID* ids = nullptr;
  UINT count = 0;
  if (SUCCEEDED(CoCreateInstance(CLSID_KnownFolderManager, nullptr, CLSCTX_INPROC_SERVER,
                                 IID_IKnownFolderManager, reinterpret_cast<void**>(&manager))) &&
      SUCCEEDED(manager->GetFolderIds(&ids, &count))) {
    for (UINT i = 0; i < count; ++i) {
      IKnownFolder* folder = nullptr;
      if (FAILED(manager->GetFolder(ids[i], &folder))) continue;
      KNOWNFOLDER_DEFINITION definition{};
      PWSTR path = nullptr;
      if (SUCCEEDED(folder->GetFolderDefinition(&definition))) {
        if (definition.category != KF_CATEGORY_VIRTUAL &&
            SUCCEEDED(folder->GetPath(KF_FLAG_DONT_VERIFY, &path)) && path && *path) {
          const std::u16string name =
              definition.pszName ? FromWide(definition.pszName, wcslen(definition.pszName)) : u"";
          Add(folders, FromWide(path, wcslen(path)), u"the known folder " + name);
        }
        FreeKnownFolderDefinitionFields(&definition);
      }
      CoTaskMemFree(path);
      folder->Release();
    }
  }
  CoTaskMemFree(ids);
  if (manager) manager->Release();
  if (SUCCEEDED(com)) CoUninitialize();
}

}  // namespace

bool CanonicalFolder(const std::u16string& folder, std::u16string* canonical) {
  const std::wstring path = plat::win32::FilePath(Trimmed(folder));
  if (path.empty()) return false;
  HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION information;
  const bool isFolder = GetFileInformationByHandle(handle, &information) &&
                        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  *canonical = isFolder ? FinalPath(handle) : std::u16string();
  CloseHandle(handle);
  return !canonical->empty();
}

std::vector<ProtectedFolder> ProtectedFolders(const std::u16string& canonicalGame) {
  std::vector<ProtectedFolder> folders;
  AddDriveRoots(folders);
  AddOwnRoots(folders, canonicalGame);
  const struct {
    REFKNOWNFOLDERID id;
    const char16_t* what;
  } named[] = {
      {FOLDERID_UserProfiles, u"the profiles root"},
      {FOLDERID_Profile, u"the user's profile"},
      {FOLDERID_Windows, u"the Windows folder"},
      {FOLDERID_System, u"the system folder"},
      {FOLDERID_SystemX86, u"the system folder"},
      {FOLDERID_ProgramFiles, u"a Program Files root"},
      {FOLDERID_ProgramFilesX86, u"a Program Files root"},
      {FOLDERID_ProgramFilesCommon, u"a common files root"},
      {FOLDERID_ProgramFilesCommonX86, u"a common files root"},
      {FOLDERID_ProgramData, u"the ProgramData root"},
  };
  for (const auto& folder : named) Add(folders, KnownFolderPath(folder.id), folder.what);
  Add(folders, FromSystem(GetWindowsDirectoryW), u"the Windows folder");
  Add(folders, FromSystem(GetSystemDirectoryW), u"the system folder");
  Add(folders, FromSystem(GetSystemWow64DirectoryW), u"the system folder");
  // A 32-bit program sees the 32-bit Program Files as its own; the 64-bit
  // ones are named by these variables only.
  Add(folders, Variable(L"ProgramW6432"), u"a Program Files root");
  Add(folders, Variable(L"CommonProgramW6432"), u"a common files root");
  wchar_t temporary[MAX_PATH + 2];
  const DWORD length = GetTempPathW(MAX_PATH + 2, temporary);
  if (length > 0 && length <= MAX_PATH + 1)
    Add(folders, FromWide(temporary, length), u"the temporary folder");
  AddKnownFolders(folders);
  return folders;
}
