/*
 * Judges whether a pack may go ahead and returns the refusal as a text, an empty string meaning no
 * objection. The four checks share no state and write nothing. Placement is decided by comparing
 * normalised full paths as prefixes, clean rules are held against the table of the launcher's own
 * names, and a file's content is judged by its first bytes. Each check returns at the first
 * problem it meets, so the order of the tests decides which message is shown.
 */
#include "tools/publish/pack_guards.h"

#include "base/own_names.h"
#include "base/text.h"
#include "platform/fs.h"
#include "platform/full_path.h"
#include "tools/publish/pack.h"
#include "tools/publish/tool_paths.h"

namespace {

// Full paths are compared in lower case: on Windows letter case does not
// tell folders apart, and elsewhere a false alarm only asks for another place.
std::u16string ComparableFullPath(const std::u16string& path) {
  std::u16string full = plat::FullPath(path);
  // A failed lookup must stay empty: with a separator added it would look like a real path, and
  // PlacementProblem could not report it.
  if (full.empty()) return full;
  // The closing separator makes a prefix match end at a whole name, so "c:\game2\" does not count
  // as lying in "c:\game\". A file path gets one too, which does no harm to the comparison.
  if (full.back() != u'\\') full += u'\\';
  return LowerCaseWide(full);
}

// Stops at one character, so a lone "\" stays the root instead of becoming an empty path.
std::u16string WithoutTrailingSeparator(std::u16string folder) {
  while (folder.size() > 1 && folder.back() == u'\\') folder.pop_back();
  return folder;
}

// True when path (a comparable full path) is folder or lies below it.
bool Inside(const std::u16string& path, const std::u16string& folder) {
  // An empty folder would be a prefix of everything, hence the tests for empty. A folder counts as
  // inside itself, and a path shorter than the folder compares unequal.
  return !path.empty() && !folder.empty() && path.compare(0, folder.size(), folder) == 0;
}

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// The launcher's own files that a --clean-top ending would match, by name.
std::vector<std::string> LauncherFilesMatchedBy(const std::string& ending) {
  // The fixed names the sweep keeps and a part of the game client, as the
  // sweep compares them: lowered names longer than the ending.
  std::vector<std::u16string> names;
  for (const OwnName& own : OwnNames()) {
    // Other forms and places are left out, as only a whole name in the top folder can be compared
    // here as it stands.
    if (own.form == NameForm::Whole && own.place == NamePlace::Top && SweepKeeps(own.kind))
      names.emplace_back(own.text);
  }
  for (const OwnName& own : OwnNames()) {
    // The text of a Part entry is an ending, so a sample file name goes in front of it. Without
    // that, a rule equal to the whole ending would slip through, because a match needs a name
    // longer than the rule.
    if (own.kind == OwnKind::Part) names.push_back(u"vorand.bin" + std::u16string(own.text));
  }
  const std::u16string wide = Utf8ToWide(ending);
  std::vector<std::string> matched;
  for (const std::u16string& name : names) {
    // Compares the tail: a name of 10 characters and an ending of 4 are compared from position 6.
    // An empty ending matches every name and is therefore refused.
    if (name.size() > wide.size() && name.compare(name.size() - wide.size(), wide.size(), wide) == 0)
      matched.push_back(WideToUtf8(name));
  }
  return matched;
}

}  // namespace

std::string PlacementProblem(const PackOptions& options) {
  const std::u16string game = ComparableFullPath(WithoutTrailingSeparator(options.game));
  const std::u16string store = ComparableFullPath(WithoutTrailingSeparator(options.store));
  const std::u16string key = ComparableFullPath(options.keyFile);
  // Must come before the Inside tests, which answer false for an empty path and would let the
  // placement pass.
  if (game.empty() || store.empty() || key.empty()) return "cannot read the current folder";
  if (Inside(key, game)) {
    return "the key file " + InQuotes(options.keyFileShown) + " lies inside the game folder " +
           InQuotes(options.gameShown) +
           ": it would be published for anyone to download. Keep it out of the game folder and "
           "the store";
  }
  if (Inside(key, store)) {
    return "the key file " + InQuotes(options.keyFileShown) + " lies inside the store " +
           InQuotes(options.storeShown) +
           ": the file server would offer it for anyone to download. Keep it out of the store";
  }
  // Game and store being the same folder is caught here too, since equal paths count as inside.
  if (Inside(store, game)) {
    return "the store " + InQuotes(options.storeShown) + " lies inside the game folder " +
           InQuotes(options.gameShown) +
           ": the next pack would list the store's own files. Put the store beside the game "
           "folder";
  }
  if (Inside(game, store)) {
    return "the game folder " + InQuotes(options.gameShown) + " lies inside the store " +
           InQuotes(options.storeShown) + ": put the store beside the game folder";
  }
  return "";
}

std::string CreatedProblem(int64_t created, int64_t now) {
  constexpr int64_t kDay = 24 * 60 * 60;
  // A day of slack allows for clocks that disagree. With now at 1000000, 1086400 is accepted and
  // 1086401 refused; values in the past pass.
  if (created <= now + kDay) return "";
  return "--created " + std::to_string(created) + " lies more than a day in the future (now is " +
         std::to_string(now) +
         "): launchers that ran with such a list refuse every list created before it, so every "
         "ordinary pack after it would be refused as older";
}

std::string CleanRulesProblem(const PackOptions& options) {
  for (const std::string& ending : options.cleanTop) {
    const std::vector<std::string> own = LauncherFilesMatchedBy(ending);
    if (own.empty()) continue;
    std::string names;
    for (const std::string& name : own) names += (names.empty() ? "" : ", ") + name;
    return "--clean-top \"" + ending + "\" would sweep the launcher's own files (" + names +
           "): launchers older than this tool would move them aside and lose their server "
           "address, log, rollback floor or rights marker. Use a longer ending";
  }
  for (const std::string& dir : options.cleanDirs) {
    const std::u16string lowered = LowerCaseWide(Utf8ToWide(dir));
    // Only the first name of the path is looked up, so a folder below one of the launcher's
    // folders is refused as well: "data\old" is looked up as "data". Without a separator find
    // gives npos and substr takes the whole text. A null result means the name is not the
    // launcher's.
    const OwnName* own = OwnNameOf(lowered.substr(0, lowered.find(u'\\')), u"");
    if (own && own->kind == OwnKind::AsideFolder) {
      return "--clean-dir \"" + dir + "\" names the launcher's own folder of moved files: "
             "launchers older than this tool would move its files into itself at every run";
    }
    if (own && own->kind == OwnKind::SetupFolder) {
      return "--clean-dir \"" + dir + "\" names the setup program's folder: launchers would "
             "move its uninstaller aside";
    }
    if (own && own->kind == OwnKind::PreloadFolder) {
      return "--clean-dir \"" + dir + "\" names the launcher's folder of pre-loaded contents";
    }
  }
  return "";
}

std::string ContentProblem(const std::u16string& path, const std::u16string& relative) {
  plat::File file;
  // A file that cannot be opened, or has no bytes, gets no objection here: this check judges only
  // bytes it has read.
  if (!file.Open(path, plat::OpenMode::ReadShared)) return "";
  // Twelve bytes are just enough for the longer of the two marks, "VORAND-SIG1 " with its space. A
  // longer mark needs a larger buffer.
  char start[12];
  int64_t n = file.Read(start, sizeof start);
  if (n <= 0) return "";
  // The buffer has no terminator, so the length comes from the read. A file shorter than a mark
  // gives a shorter head, which cannot match it.
  const std::string head(start, static_cast<size_t>(n));
  if (StartsWith(head, "VORAND-KEY1")) {
    return InQuotes(relative) +
           " is a private signing key: it would be published for anyone to download. Move it "
           "out of the game folder";
  }
  if (StartsWith(head, "VORAND-SIG1 ")) {
    return InQuotes(relative) +
           " is the signed file list of a store: a store inside the game folder would be listed "
           "with the game. Move the store out of the game folder";
  }
  return "";
}
