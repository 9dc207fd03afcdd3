// Whether the launcher may take its folder over as the game folder. The
// rights walk makes everything below the folder the administrators' own, so
// a folder that is, or lies above, one the system or the user keeps for
// something else (a drive root, a profile, the Windows, program or temporary
// folders, the user's known folders; natively "/", the home and the system
// folders) is refused before anything in it changes. So is a folder deeper
// than a program can be started in, since the game starts in the game folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The longest current folder a program can be started in, its final "\"
// included: CreateProcessW takes MAX_PATH (260) units with the terminating
// zero. Both builds keep to it, so that a folder refused on one is refused on
// the other.
inline constexpr size_t kLongestStartFolder = 259;

// A folder the launcher never takes over, nor any folder above it.
struct ProtectedFolder {
  std::u16string path;  // full, "\" between names (as CanonicalFolder gives it)
  std::u16string what;  // for the log: "the temporary folder", "the known folder Desktop"
};

struct FolderChoice {
  bool adopt = false;
  std::u16string reason;  // why it is refused, for the log; empty when adopted
};

// Whether folder is inner or lies above it. Both are full paths with "\"
// between names; a trailing "\" (a root's) is ignored. With ignoreCase, names
// that differ in case only are the same.
bool IsOrContains(std::u16string_view folder, std::u16string_view inner, bool ignoreCase);

// The choice for a game folder whose canonical form is given: refused when
// it is or holds a protected folder, or when the folder a program would be
// started in (asStarted, and the canonical form with its final "\") is longer
// than kLongestStartFolder.
FolderChoice ChooseGameFolder(const std::u16string& canonical, const std::u16string& asStarted,
                              const std::vector<ProtectedFolder>& protectedFolders,
                              bool ignoreCase);

// The choice for a folder as the launcher would be started in it (ending with
// its "\"): ChooseGameFolder of its canonical form and this system's
// protected folders.
FolderChoice ChooseFolderAt(const std::u16string& folder);

// Called first in every update run: decides for GameFolder. When it is
// refused, logs one line that names the folder and why, shows the refusal on
// the status line (and marks it on the board, Board.FolderRefused, so that
// the window offers to install the launcher elsewhere) and returns false; the
// run then changes nothing.
bool MayAdoptGameFolder();

// The platform's half (update/win32/, update/posix/).

// Whether the system's folder names ignore case (Windows) or not (Linux).
extern const bool kFolderNamesIgnoreCase;

// The folder's real full name, every link, junction, short (8.3) name and
// case difference resolved as the system resolves them (the final path of an
// open handle; realpath), "\" between names, no trailing "\" but a root's.
// False when the folder cannot be opened or is no folder.
bool CanonicalFolder(const std::u16string& folder, std::u16string* canonical);

// Every protected folder of this system and user, each in its canonical form
// and, where that differs or cannot be read, also as the system names it.
// canonicalGame is the game folder's own canonical form, for the roots that
// depend on where it lies (its volume's root, its share's root).
std::vector<ProtectedFolder> ProtectedFolders(const std::u16string& canonicalGame);
