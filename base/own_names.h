// The names the launcher keeps for itself in the game folder, in one table:
// what the sweep never moves, what the rights change removes when someone
// else made it, and what the publishing tool never lists are all read from
// here. The files themselves are written by their own components (the hash
// cache, the rollback guard, the downloads, the settings panel, ...), each
// under the name this table gives it.
#pragma once

#include <span>
#include <string_view>

// How an entry's text meets a path of the game folder.
enum class NameForm {
  Whole,         // the whole name
  Ending,        // the end of the path, with something before it
  AfterProgram,  // the running program's name followed by the text ("" for the program)
};

// Where the name lies.
enum class NamePlace {
  Top,       // directly in the game folder
  Anywhere,  // in the game folder or any folder below it
};

// What the file is.
enum class OwnKind {
  Program,            // the running launcher, listed so that it can replace itself
  ProgramNew,         // its next version, verified before it is swapped in
  ProgramOld,         // the version it replaced, removed at the next start
  Config,             // launcher.cfg: the operator's; only the panel's speed limit writes it
  Log,                // launcher.log
  State,              // kept from run to run: digest cache, rollback floor, rights marker
  FolderLock,         // the single-instance lock, held by the running launcher
  StateTemporary,     // a state file being written, moved over it once whole
  Part,               // a download under way, resumed by a later run
  PartRecord,         // beside a part: its content's digest, the stretches written
  SettingsTemporary,  // a game configuration file being saved by the settings panel
  PublishingLock,     // written by the publishing tool while it reads the folder
  AsideFolder,        // the folder the sweep moves unknown files into
  // The setup program's folder: its uninstaller, which removes the game and the
  // launcher. A folder, so that no --clean-top rule of an older launcher
  // (".exe", say) sweeps the uninstaller away.
  SetupFolder,
  // launcher.preload: the next build's contents fetched ahead of its release,
  // named by digest and verified again when they are copied into place.
  PreloadFolder,
};

struct OwnName {
  std::u16string_view text;  // lower case
  NameForm form;
  NamePlace place;
  OwnKind kind;
};

// Every entry, the fixed names of the top first.
std::span<const OwnName> OwnNames();

// The entry that names a path relative to the game folder, lowered, with
// "\" between folders; null when none does. programKey is the running
// program's path in the same form; when it is empty no program entry
// matches. The aside folder's and the setup folder's entries name folders,
// every other one a file.
const OwnName* OwnNameOf(std::u16string_view key, std::u16string_view programKey);

// Whether a name holds a part's ending anywhere: a download or its record,
// also one renamed after it. The sweep never moves such a file, since a
// download may still be resumed from it.
bool HoldsPartEnding(std::u16string_view name);

// Whether the sweep leaves a file of the kind in place whatever the clean
// rules say: every file of the launcher's but the game configuration's
// temporaries and the publishing tool's lock. (The aside folder is never
// swept into itself, nor the setup folder swept, by rules of the sweep's own.)
bool SweepKeeps(OwnKind kind);

// Whether no one but the administrators may open a file of the kind: the
// launcher's own state, its lock, its temporaries, the parts and their
// records (a part gets the folder's rights back just before it is moved into
// place). The log, the operator's launcher.cfg and the programs stay readable.
bool KeptPrivate(OwnKind kind);

// Whether the launcher makes a file of the kind afresh under its name and
// later moves it into place or over another file: the rights change removes
// one that someone else made, never takes it.
bool IsTemporary(OwnKind kind);
