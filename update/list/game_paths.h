// The rules of paths in the game folder, in one place: where a listed file
// lies, the key under which the list, the digest cache and the plan know it,
// the launcher's own key, the temporary file a download writes beside it, and
// the links that no write goes through on the way to it. The link checks of
// single files that settings/ and base/ need too live below, in
// base/game_links.h; these build on them.
#pragma once

#include <string>
#include <string_view>

// Suffix of the temporary file beside a target: "<target>.launcher-part".
inline constexpr char16_t kPartSuffix[] = u".launcher-part";

// GameFolder followed by the listed path, with every "/" turned into "\".
// The path must already have passed the file list's entry rules.
std::u16string GameFilePath(std::string_view listedPath);

// The key of a path relative to the game folder ("\" between folders): the
// path lowered unit by unit with the system's lower-case mapping.
std::u16string RelativeKey(std::u16string relativePath);

// The key of a path that GameFilePath made: its part after GameFolder, lowered.
std::u16string GameFileKey(const std::u16string& gameFilePath);

// The key of a listed path: the lowered relative path with "\" between folders.
std::u16string PathKey(std::string_view listedPath);

// The key of the running launcher (LauncherPath without GameFolder, lowered).
std::u16string LauncherKey();

// The temporary file beside the target: target + kPartSuffix.
std::u16string PartPath(const std::u16string& target);

// Whether a path relative to the game folder ("\" between folders) names one
// of the launcher's temporary files, as the table of base/own_names.h gives
// them: a part and its content record anywhere, and in the folder itself
// launcher.cache.tmp, launcher.created.tmp, the game configs' ".saving" files
// and the launcher's ".new". The rights change removes such a file when
// someone else owns it, so that no one keeps a way into what it becomes.
bool IsLauncherTemporary(const std::u16string& relativePath);

// The first folder between GameFolder and the last "\" of fullPath that is a
// link, or empty when there is none. One attribute query per folder: meant
// for writing and sweeping, not for the check of every listed file. A folder
// that does not exist yet ends the search (nothing lies beyond it).
std::u16string LinkOnTheWay(const std::u16string& fullPath);

// The folders on the way to a listed file, for a check of many files: the
// last folder (ending "\") whose every folder below GameFolder was found a
// real one, so that a check in list order asks about each folder once.
struct FoldersSeen {
  std::u16string real;
};
enum class Way { Real, Link, Missing };
// Whether every folder between GameFolder and the last "\" of fullPath is a
// real folder (Real), one of them is a link (Link; *link, when given, names
// it) or one is missing or no folder (Missing: nothing lies beyond). Asks
// only about the folders beyond those the previous call found real.
Way WayTo(const std::u16string& fullPath, FoldersSeen& seen, std::u16string* link = nullptr);

// Creates every missing folder between GameFolder and the last "\" of the
// full path; folders at or above GameFolder are never made. False when a
// folder on the way is a link: nothing is made through it.
bool CreateParentFolders(const std::u16string& fullPath);
