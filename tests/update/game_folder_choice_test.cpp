/*
 * Checks which folders the launcher agrees to take over as its game folder. The first tests give
 * made-up paths to the comparing and choosing functions; the rest put real folders through
 * MayAdoptGameFolder by way of RefusalOf, which reads the verdict back from the log and the status
 * line. These tests work on process-wide state: GameFolder, Board and the environment variables
 * for the temporary and home folders, which the helpers put back afterwards. The system folders
 * are tested in separate Windows and native sections.
 */
#include "update/guard/game_folder_choice.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#include <shlobj.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/messages.h"
#include "base/text.h"
#include "common/temp_game_folder.h"
#include "core/process_values.h"
#include "core/status_board.h"
#include "update/run/update_run.h"
#include "common/under_wine.h"

namespace {

namespace fs = std::filesystem;

// A folder contains another only if the match ends at a separator or at the end of the path:
// C:\Users2 and C:\Use both fail against C:\Users. Trailing separators on either side don't count,
// and a path contains itself. With ignoreCase the match covers letters beyond ASCII too, as the Ä
// row shows.
TEST(GameFolderChoice, IsOrContainsComparesWholeNames) {
  const struct {
    const char16_t* folder;
    const char16_t* inner;
    bool ignoreCase;
    bool expected;
  } cases[] = {
      {u"C:\\", u"C:\\", true, true},
      {u"C:\\", u"C:\\Users", true, true},
      {u"C:\\Games\\Vorand", u"C:\\", true, false},
      {u"C:\\Users", u"C:\\Users\\bob", true, true},
      {u"C:\\Users\\bob\\Desktop", u"C:\\Users\\bob", true, false},
      {u"C:\\Users2", u"C:\\Users", true, false},  // a longer name is not a parent
      {u"C:\\Use", u"C:\\Users", true, false},     // nor is a shorter one
      {u"c:\\users\\BOB", u"C:\\Users\\bob", true, true},
      {u"c:\\users\\BOB", u"C:\\Users\\bob", false, false},
      {u"C:\\ÄPFEL", u"C:\\äpfel\\x", true, true},
      {u"C:\\Users\\bob\\", u"C:\\Users\\bob", true, true},
      {u"C:\\Users\\bob", u"C:\\Users\\bob\\\\", true, true},
      {u"\\", u"\\home\\u", false, true},  // "/" holds everything
      {u"\\", u"\\", false, true},
      {u"\\home", u"\\home\\u", false, true},
      {u"\\home\\u\\games", u"\\home\\u", false, false},
      {u"\\home\\U", u"\\home\\u", false, false},
      {u"\\\\server\\share", u"\\\\server\\share\\x", true, true},
      {u"\\\\server\\share\\games", u"\\\\server\\share", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsOrContains(c.folder, c.inner, c.ignoreCase), c.expected)
        << WideToUtf8(c.folder) << " / " << WideToUtf8(c.inner) << " ignoreCase " << c.ignoreCase;
  }
}

// The order of the protected list matters for the reason. C:\Users holds both Downloads and the
// profile, and the one listed first is named. An exact match goes before that order: the profile
// is reported as itself although it also holds Downloads, which stands earlier in the list.
TEST(GameFolderChoice, RefusesAProtectedFolderOrOneAboveItAndTooDeepAFolder) {
  const std::vector<ProtectedFolder> protectedFolders = {
      {u"C:\\", u"a drive root"},
      {u"C:\\Users\\bob\\Downloads", u"the known folder Downloads"},
      {u"C:\\Users\\bob", u"the user's profile"},
  };
  // "C:\Games\" is 9 units, so with kLongestStartFolder at 259 the path has 9 + 249 = 258, and 259
  // with the final "\". One more letter makes 260.
  const std::u16string deep = u"C:\\Games\\" + std::u16string(kLongestStartFolder - 10, u'x');
  const struct {
    std::u16string canonical;
    std::u16string asStarted;
    const char16_t* reason;  // empty: adopted
  } cases[] = {
      {u"C:\\", u"C:\\", u"it is a drive root"},
      {u"C:\\Users", u"C:\\Users\\",
       u"it holds the known folder Downloads C:\\Users\\bob\\Downloads"},
      // What a folder is tells more than what it holds.
      {u"C:\\Users\\bob", u"C:\\USERS\\BOB\\", u"it is the user's profile"},
      {u"c:\\users\\bob\\downloads", u"c:\\users\\bob\\downloads\\",
       u"it is the known folder Downloads"},
      {u"C:\\Users\\bob\\Downloads\\Vorand", u"C:\\Users\\bob\\Downloads\\Vorand\\", u""},
      {u"C:\\Users\\bob\\Documents", u"C:\\Users\\bob\\Documents\\", u""},
      {u"C:\\Games\\Vorand", u"C:\\GAMES~1\\Vorand\\", u""},
      // 259 units with the final "\" is the deepest a program starts in.
      {deep, deep + u"\\", u""},
      {deep + u"y", u"C:\\GAMES~1\\x\\",
       u"260 characters with the final \\, but a program is started in a folder of at most 259"},
      {u"C:\\Games\\x", deep + u"yyyy\\",
       u"263 characters with the final \\, but a program is started in a folder of at most 259"},
  };
  for (const auto& c : cases) {
    // The length limit applies to both spellings. One row is too long only in its canonical form,
    // behind a short 8.3 name; another only as it was started, at 258 + 4 + 1 = 263 units.
    const FolderChoice choice = ChooseGameFolder(c.canonical, c.asStarted, protectedFolders, true);
    EXPECT_EQ(choice.adopt, c.reason[0] == u'\0') << WideToUtf8(c.canonical);
    EXPECT_EQ(WideToUtf8(choice.reason), WideToUtf8(c.reason)) << WideToUtf8(c.canonical);
  }
}

// Sets an environment variable while it lives (as the system's own lookups
// read it: GetTempPathW's TMP, getenv's TMPDIR and HOME).
class ScopedVariable {
 public:
  // The value comes as a game path with "\" separators. Objects of this class must be destroyed in
  // reverse order of creation if they set the same name, which scoping in a test body ensures.
  ScopedVariable(const char* name, const std::u16string& value) : name_(name) {
#ifdef _WIN32
    const std::wstring wide(name_.begin(), name_.end());
    wchar_t buffer[32768];
    const DWORD length = GetEnvironmentVariableW(wide.c_str(), buffer, 32768);
    // A length of 0 means missing or empty, and one of 32768 or more means the buffer was too
    // small; in these cases nothing is saved and the destructor removes the variable.
    if (length > 0 && length < 32768) saved_ = std::wstring(buffer, length);
    SetEnvironmentVariableW(wide.c_str(), reinterpret_cast<const wchar_t*>(value.c_str()));
#else
    // Copied at once, because the setenv below may invalidate the pointer that getenv returned.
    if (const char* old = std::getenv(name)) saved_ = std::string(old);
    std::string native = WideToUtf8(value);
    // Native lookups need "/" where game paths have "\".
    for (char& c : native) c = c == '\\' ? '/' : c;
    setenv(name, native.c_str(), 1);
#endif
  }
  ~ScopedVariable() {
#ifdef _WIN32
    const std::wstring wide(name_.begin(), name_.end());
    // A null value deletes the variable, which restores the state of one that was not set before.
    SetEnvironmentVariableW(wide.c_str(), saved_ ? saved_->c_str() : nullptr);
#else
    if (saved_) {
      setenv(name_.c_str(), saved_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
#endif
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::string name_;
#ifdef _WIN32
  std::optional<std::wstring> saved_;
#else
  std::optional<std::string> saved_;
#endif
};

std::u16string GamePath(const fs::path& path) { return TempGameFolder::ToGamePath(path); }

std::u16string StatusText() {
  // The text is copied while the lock is held. Callers must not hold Board.lock themselves, since
  // a std::mutex can't be locked twice by one thread.
  std::lock_guard<std::mutex> hold(Board.lock);
  return Board.StatusText;
}

// What MayAdoptGameFolder says of a folder: empty when adopted, else the
// reason its log line gives (the line and the status line are checked too).
std::string RefusalOf(const std::u16string& folder) {
  const std::u16string saved = GameFolder;
  // GameFolder is given its final "\" here; a path that already ends in one, or in several, is
  // passed on as it stands so that rows can test such spellings.
  GameFolder = folder.empty() || folder.back() == u'\\' ? folder : folder + u"\\";
  {
    std::lock_guard<std::mutex> hold(Board.lock);
    // A known text to start from: an adopted folder must leave it as it is, a refused one must
    // replace it.
    Board.StatusText = u"Starting...";
  }
  LogCapture log;
  const bool adopted = MayAdoptGameFolder();
  const std::vector<std::string> lines = log.Lines();
  const std::string status = WideToUtf8(StatusText());
  // Kept before GameFolder is put back, since the log line names the folder that was tested. The
  // restoring comes ahead of every check and return below, so no outcome leaves the tested folder
  // in place for the next row.
  const std::string shown = WideToUtf8(GameFolder);
  GameFolder = saved;
  if (adopted) {
    EXPECT_TRUE(lines.empty()) << shown;
    EXPECT_EQ(status, "Starting...") << shown;
    return "";
  }
  EXPECT_EQ(status, WideToUtf8(LocalText(Text::GameFolderRefused))) << shown;
  if (lines.size() != 1) {
    ADD_FAILURE() << shown << ": " << lines.size() << " log lines";
    // ADD_FAILURE doesn't end the function, so a value is still needed; "?" matches neither an
    // adopted row nor any expected reason.
    return "?";
  }
  const std::string head = "game folder " + shown + " is not taken over (";
  const std::string tail = "): nothing is changed";
  const std::string& line = lines[0];
  // The size is compared before the tail so that head and tail can't overlap and the subtractions
  // can't wrap below zero.
  if (line.rfind(head, 0) != 0 || line.size() < head.size() + tail.size() ||
      line.compare(line.size() - tail.size(), tail.size(), tail) != 0) {
    ADD_FAILURE() << line;
    return "?";
  }
  return line.substr(head.size(), line.size() - head.size() - tail.size());
}

struct Row {
  std::u16string folder;
  std::string reason;  // what the refusal starts with; empty: adopted
};

// Prints each row as the launcher decided it, the table of refused and
// adopted folders.
void ExpectChoices(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    const std::string got = RefusalOf(row.folder);
    std::printf("  %s -> %s\n", WideToUtf8(row.folder).c_str(),
                got.empty() ? "adopted" : ("refused: " + got).c_str());
    // Adopted rows need a branch of their own: as a prefix, an empty reason would match any
    // refusal.
    if (row.reason.empty()) {
      EXPECT_EQ(got, "") << WideToUtf8(row.folder);
    } else {
      EXPECT_EQ(got.substr(0, row.reason.size()), row.reason) << WideToUtf8(row.folder);
    }
  }
}

// A throwaway folder T for the rows that move the temporary and home folders
// into it: T\sub\tmp is the temporary folder, T\home the home folder (on
// Windows the temporary folder only: the profile comes from the system).
class ThrowawayFolders : public ::testing::Test {
 protected:
  // The folders are really created because the check resolves paths on the disk. T\other holds
  // neither of the moved folders and serves as the plain case that is adopted.
  void SetUp() override {
    fs::create_directories(folder.Path("sub/tmp/game"));
    fs::create_directories(folder.Path("home/Games/Vorand"));
    fs::create_directories(folder.Path("other"));
  }
  std::u16string In(const std::string& relative) const {
    // This folds "." and ".." as text, without looking at the disk. Rows that test how the
    // launcher resolves ".." therefore append it to the result instead of passing it in.
    return GamePath(folder.Path(relative).lexically_normal());
  }
  TempGameFolder folder;
};

TEST_F(ThrowawayFolders, RefusesWhatHoldsTheTemporaryFolderOrIsIt) {
#ifdef _WIN32
  ScopedVariable temporary("TMP", In("sub/tmp"));
  const std::string what = "the temporary folder ";
#else
  ScopedVariable temporary("TMPDIR", In("sub/tmp"));
  ScopedVariable home("HOME", In("home"));
  const std::string what = "the temporary folder ";
#endif
  // The reason names the held folder by its real path, so the expected text is resolved as well,
  // in case the system's own temporary folder is reached through a link.
  const std::string real = WideToUtf8(GamePath(fs::canonical(folder.Path("sub/tmp"))));
  // Being the temporary folder or holding it is refused, while a folder inside it, T\sub\tmp\game,
  // is adopted. The same rule goes for the home folder in the native rows.
  ExpectChoices({
      {In(""), "it holds the "},  // the home folder too, natively
      {In("sub"), "it holds " + what + real},
      {In("sub/tmp"), "it is the temporary folder"},
      {In("sub") + u"\\..\\sub\\tmp\\\\", "it is the temporary folder"},
      {In("sub/tmp/game"), ""},
      {In("other"), ""},
#ifndef _WIN32
      {In("home"), "it is the home folder"},
      {In("home/Games/Vorand"), ""},
#endif
  });
}

// A path for making and removing folders deeper than the system's plain
// calls reach.
fs::path Reachable(const fs::path& path) {
#ifdef _WIN32
  return fs::path(L"\\\\?\\" + path.lexically_normal().wstring());
#else
  return path;
#endif
}

TEST_F(ThrowawayFolders, RefusesAFolderDeeperThanAProgramStartsIn) {
  // With the final "\": the throwaway folder, names of ten, and one name
  // that fills the path up to exactly the deepest folder a program starts in.
  const size_t base = GamePath(fs::canonical(folder.Path(""))).size();
  std::string relative;
  // Each round adds 11 units, "/" and ten letters, and leaves at least 3 over: a separator, one
  // letter or more, and the final "\". With a base of 30 and a limit of 259 it stops after 20
  // names, at 30 + 220 = 250; the last name then gets 259 - 250 - 2 = 7 letters, and 250 + 1 + 7 +
  // 1 is exactly 259.
  while (base + relative.size() + 11 + 3 <= kLongestStartFolder) {
    relative += "/" + std::string(10, 'd');
  }
  const std::string fits =
      relative.substr(1) + "/" + std::string(kLongestStartFolder - base - relative.size() - 2, 'f');
  std::error_code error;
  // Creating the "z" below also creates the folder that just fits. "/z" adds two units, which
  // gives the 261 expected below.
  fs::create_directories(Reachable(folder.Path(fits) / "z"), error);
  if (error) GTEST_SKIP() << "no folder this deep here: " << error.message();
  ExpectChoices({
      {In(fits), ""},
      {In(fits + "/z"), "261 characters with the final \\"},
  });
  // The first name of ten is the top of the whole chain. It is removed here through the long form
  // of the path, before the fixture cleans up with its own calls.
  fs::remove_all(Reachable(folder.Path(relative.substr(1, 10))), error);
}

// The throwaway folder is itself the game folder here and holds the temporary folder T\sub\tmp, so
// the run has to stop at the folder check. The snapshots before and after prove that it wrote
// nothing there.
TEST_F(ThrowawayFolders, RefusedRunChangesNothingInTheFolder) {
  LogCapture log;  // in the temporary folder before it moves
#ifdef _WIN32
  ScopedVariable temporary("TMP", In("sub/tmp"));
#else
  ScopedVariable temporary("TMPDIR", In("sub/tmp"));
#endif
  // What someone could have left in a folder before the first run.
  folder.Write("launcher.cfg", "url=http://127.0.0.1:9/\npatch=http://127.0.0.1:9/\n");
  folder.Write("launcher.cache", "vorand.bin\t9\t1\tplanted\n");
  // The largest value a signed 64-bit integer holds.
  folder.Write("launcher.created", "9223372036854775807\n");
  folder.Write("vorand.bin", "planted client");
  folder.Write("data/a.pak", "planted data");
  folder.Write("sub/tmp/x.tmp", "a temporary file");
  // Maps each path below the folder to its size, time of last write and permissions. A file
  // rewritten with the same bytes still shows by its time, and an entry created and deleted again
  // shows by the time of the subfolder it was in. symlink_status describes a link itself, not its
  // target.
  auto snapshot = [&] {
    std::map<std::string, std::tuple<uintmax_t, fs::file_time_type, fs::perms>> tree;
    for (const auto& item : fs::recursive_directory_iterator(folder.Path(""))) {
      const fs::file_status status = fs::symlink_status(item.path());
      tree[fs::relative(item.path(), folder.Path("")).generic_string()] = {
          item.is_regular_file() ? item.file_size() : 0, fs::last_write_time(item.path()),
          status.permissions()};
    }
    return tree;
  };
  const auto before = snapshot();
  EXPECT_FALSE(UpdateRun(false));
  EXPECT_EQ(WideToUtf8(StatusText()), WideToUtf8(LocalText(Text::GameFolderRefused)));
  // A single line, the refusal: a run that had gone on to further steps and logged them would fail
  // here.
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_NE(log.Lines()[0].find("is not taken over (it holds the temporary folder"),
            std::string::npos);
  EXPECT_EQ(snapshot(), before);
}

#ifdef _WIN32

std::u16string KnownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::u16string text;
  // On failure the text stays empty, which callers must check for. The path is freed in either
  // case, as the system asks; CoTaskMemFree accepts null.
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)) && path)
    text.assign(reinterpret_cast<const char16_t*>(path), wcslen(path));
  CoTaskMemFree(path);
  return text;
}

fs::path Wide(const std::u16string& path) {
  // Copies unit by unit, which keeps the text intact because wchar_t has 16 bits on Windows.
  return fs::path(std::wstring(path.begin(), path.end()));
}

std::u16string ShortName(const std::u16string& path) {
  wchar_t buffer[MAX_PATH];
  const DWORD length =
      GetShortPathNameW(reinterpret_cast<const wchar_t*>(path.c_str()), buffer, MAX_PATH);
  // A result of MAX_PATH or more is the size the buffer would have needed, not a length written,
  // so it counts as no short name.
  if (length == 0 || length >= MAX_PATH) return u"";
  return std::u16string(reinterpret_cast<const char16_t*>(buffer), length);
}

// Raises the ASCII letters at even positions: C:\Windows becomes C:\WInDoWs. This gives a spelling
// that only a comparison ignoring case can match.
std::u16string Mixed(std::u16string path) {
  for (size_t i = 0; i < path.size(); i += 2) {
    if (path[i] >= u'a' && path[i] <= u'z') path[i] = static_cast<char16_t>(path[i] - 32);
  }
  return path;
}

// The system's folders as this system names them: every one refused, in
// any of its spellings; the folders below a profile or a program root are
// adopted.
TEST(GameFolderChoiceOnWindows, RefusesTheSystemsAndTheUsersFolders) {
  wchar_t windows[MAX_PATH], system[MAX_PATH];
  ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
  ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
  const std::u16string windowsFolder = reinterpret_cast<const char16_t*>(windows);
  const std::u16string programFiles = KnownFolder(FOLDERID_ProgramFiles);
  const std::u16string profile = KnownFolder(FOLDERID_Profile);
  ASSERT_FALSE(programFiles.empty());
  ASSERT_FALSE(profile.empty());
  std::vector<Row> rows = {
      {u"C:\\", "it is a drive root"},
      {windowsFolder, "it is the Windows folder"},
      {Mixed(windowsFolder) + u"\\\\", "it is the Windows folder"},
      {reinterpret_cast<const char16_t*>(system), "it is the system folder"},
      {programFiles, "it is a Program Files root"},
      {KnownFolder(FOLDERID_ProgramFilesCommon), "it is a common files root"},
      {KnownFolder(FOLDERID_ProgramData), "it is the ProgramData root"},
      {KnownFolder(FOLDERID_UserProfiles), "it is the profiles root"},
      {profile, "it is the user's profile"},
      // Named by the known folder that comes first with the same real path
      // (under Wine the user's folders are links to the Unix home folder).
      {KnownFolder(FOLDERID_Desktop), "it is the known folder "},
      {KnownFolder(FOLDERID_Documents), "it is the known folder "},
      {KnownFolder(FOLDERID_Music), "it is the known folder "},
      {KnownFolder(FOLDERID_Downloads), "it is the known folder "},
      {KnownFolder(FOLDERID_Favorites), "it is the known folder Favorites"},
      {KnownFolder(FOLDERID_LocalAppData), "it is the known folder Local AppData"},
      {KnownFolder(FOLDERID_Fonts), "it is the known folder Fonts"},
  };
  // The 64-bit views, where the system has them, and Wine's drive of "/".
  wchar_t native[MAX_PATH];
  // The one buffer serves for several calls; each row copies its text before the next call
  // overwrites it.
  if (GetEnvironmentVariableW(L"ProgramW6432", native, MAX_PATH) > 0)
    rows.push_back({reinterpret_cast<const char16_t*>(native), "it is a Program Files root"});
  // Returns 0 on a 32-bit Windows, which has no such folder, and the row is then left out.
  if (GetSystemWow64DirectoryW(native, MAX_PATH) > 0)
    rows.push_back({reinterpret_cast<const char16_t*>(native), "it is the system folder"});
  if (GetDriveTypeW(L"Z:\\") == DRIVE_FIXED) rows.push_back({u"z:\\", "it is a drive root"});
  if (std::u16string shortName = ShortName(programFiles); !shortName.empty())
    rows.push_back({shortName, "it is a Program Files root"});
  wchar_t temporary[MAX_PATH + 1];
  ASSERT_GT(GetTempPathW(MAX_PATH + 1, temporary), 0u);
  // GetTempPathW ends its path with "\", so this row also covers a folder given with its
  // separator.
  rows.push_back({reinterpret_cast<const char16_t*>(temporary), "it is the temporary folder"});
  for (const Row& row : rows) {
    // An empty path means a lookup above failed; without this stop the row would test an empty
    // GameFolder instead of a system folder.
    if (!row.reason.empty()) ASSERT_FALSE(row.folder.empty()) << row.reason;
  }
  // Folders below them are adopted; they must exist to be resolved, so they
  // are made here, in Wine's prefix only (never in a real system's folders).
  std::vector<std::u16string> made;
  if (UnderWine()) made = {programFiles + u"\\Vorand", profile + u"\\Games\\Vorand"};
  for (const std::u16string& folder : made) {
    fs::create_directories(Wide(folder));
    rows.push_back({folder, ""});
  }
  ExpectChoices(rows);
  std::error_code ignored;
  // fs::remove deletes a folder only if it is empty, so anything already in these folders
  // survives. The Vorand folders go first, since Games can't be removed while it still holds one.
  for (const std::u16string& folder : made) fs::remove(Wide(folder), ignored);
  if (!made.empty()) fs::remove(Wide(profile + u"\\Games"), ignored);
}

TEST_F(ThrowawayFolders, RefusesALinkThatLeadsToASystemFolder) {
  wchar_t windows[MAX_PATH];
  ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
  const std::u16string link = In("link");
  // Creating a link can fail for lack of the right to do so; the test is then skipped, not failed.
  if (!CreateSymbolicLinkW(reinterpret_cast<const wchar_t*>(link.c_str()), windows,
                           SYMBOLIC_LINK_FLAG_DIRECTORY)) {
    GTEST_SKIP() << "no folder links here (error " << GetLastError() << ")";
  }
  // is_directory follows the link, so this tells whether its target can be reached at all.
  if (!fs::is_directory(fs::path(reinterpret_cast<const wchar_t*>(link.c_str())))) {
    RemoveDirectoryW(reinterpret_cast<const wchar_t*>(link.c_str()));
    GTEST_SKIP() << "a folder link made here leads nowhere (Wine keeps the Windows target as "
                    "its Unix one)";
  }
  ExpectChoices({{link, "it is the Windows folder"}});
  // Called on a link, RemoveDirectoryW removes the link itself and leaves the Windows folder
  // alone.
  RemoveDirectoryW(reinterpret_cast<const wchar_t*>(link.c_str()));
}

#else

// An empty reason has another meaning in this table than elsewhere: it marks a row to drop, not a
// folder to adopt. It is used for \tmp when /tmp is a link, since that row's expected reason is
// then not certain.
TEST(GameFolderChoiceNatively, RefusesTheRootTheHomeAndTheSystemFolders) {
  std::vector<Row> rows = {
      {u"\\", "it is the root folder"},
      {u"\\usr", "it is a system folder"},
      {u"\\etc", "it is a system folder"},
      {u"\\var", "it is a system folder"},
      {u"\\proc", "it is a system folder"},
      {u"\\usr\\..\\", "it is the root folder"},
      {u"\\tmp", fs::is_symlink("/tmp") ? "" : "it is the temporary folder"},
  };
  // With HOME pointing at a folder that doesn't exist, the home folder can only be recognized
  // through the password database. An account whose home is "/" is left out, because the root's
  // own reason would come instead.
  if (const passwd* entry = getpwuid(getuid());
      entry && entry->pw_dir && fs::is_directory(entry->pw_dir) &&
      fs::canonical(entry->pw_dir) != "/") {
    ScopedVariable home("HOME", u"/nonexistent-home");
    const std::u16string passwdHome = GamePath(fs::canonical(entry->pw_dir));
    ExpectChoices({{passwdHome, "it is the home folder"}});
  }
  // Has to come before ExpectChoices, which would read an empty reason as a folder to adopt.
  rows.erase(
      std::remove_if(rows.begin(), rows.end(), [](const Row& r) { return r.reason.empty(); }),
      rows.end());
  ExpectChoices(rows);
}

TEST_F(ThrowawayFolders, RefusesALinkThatLeadsToASystemFolder) {
  fs::create_directory_symlink("/", folder.Path("root"));
  fs::create_directory_symlink("/usr", folder.Path("usr"));
  ExpectChoices({
      {In("root"), "it is the root folder"},
      {In("usr"), "it is a system folder"},
      {In("root") + u"\\usr\\..", "it is the root folder"},
      {In("usr") + u"\\..\\etc\\", "it is a system folder"},  // ".." after the link's end
  });
}

#endif

}  // namespace
