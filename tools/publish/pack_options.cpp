/*
 * Turns the parsed option texts into PackOptions, group by group: paths and texts, store objects,
 * clean rules, patch options, then expiry and next keys. Each group returns an empty string or a
 * message, and a later group runs only when the earlier ones found nothing wrong. After a failure
 * *options may therefore be partly filled and must not be used. A switch counts as given when its
 * list of values is not empty.
 */
#include "tools/publish/pack_options.h"

#include "base/text.h"
#include "platform/clock.h"
#include "tools/publish/patch_lists.h"
#include "tools/publish/release_time.h"
#include "tools/publish/resign.h"
#include "tools/publish/tool_paths.h"
#include "update/run/launcher_config.h"

namespace {

// Looking up an absent name adds an empty list to the map, which is why values is not const here.
// An absent option reads as an empty string, and of a repeated one the first value counts.
std::string First(OptionValues& values, const std::string& name) {
  const std::vector<std::string>& slot = values[name];
  return slot.empty() ? std::string() : slot.front();
}

// At most 15 digits keep the value below 10^15, so the std::stoll calls that follow cannot
// overflow and throw. Signs, spaces and an empty text fail as well.
bool WholeNumber(const std::string& text) {
  return !text.empty() && text.size() <= 15 &&
         text.find_first_not_of("0123456789") == std::string::npos;
}

// The folders, the key, the texts and where the list goes.
std::string PathsAndTexts(OptionValues& values, PackOptions* options) {
  options->game = ToolFolderPath(First(values, "--game"));
  options->store = ToolFolderPath(First(values, "--store"));
  options->keyFile = ToolFilePath(First(values, "--key"));
  // The paths as typed are kept beside the resolved ones, so that messages can show what the user
  // wrote.
  options->gameShown = First(values, "--game");
  options->storeShown = First(values, "--store");
  options->keyFileShown = First(values, "--key");
  options->build = WideToUtf8(Utf8ToWide(First(values, "--build")));
  options->note = WideToUtf8(Utf8ToWide(First(values, "--note")));
  options->seeds = values["--seed"];
  options->excludes = values["--exclude"];
  options->allowOlder = !values["--allow-older"].empty();
  // The clock is the default, which --created replaces below; createdGiven tells the two cases
  // apart.
  options->created = NowSeconds();
  if (!values["--channel"].empty()) {
    options->channel = Utf8ToWide(values["--channel"].front());
    if (!IsChannelName(options->channel))
      return "--channel needs a name of letters, digits, '-', '_' and '.', not starting "
             "with '.', at most 64 of them";
  }
  if (!values["--release-at"].empty() &&
      !ReleaseTimeOption(values["--release-at"].front(), &options->releaseAt))
    return "--release-at needs seconds since 1970 (above 0) or a UTC time as "
           "YYYY-MM-DDTHH:MM:SSZ";
  if (!values["--created"].empty()) {
    const std::string& text = values["--created"].front();
    if (!WholeNumber(text)) return "--created needs a whole number of seconds (0 or more)";
    options->created = std::stoll(text);
    options->createdGiven = true;
  }
  return "";
}

// Which objects the store gets beside the contents.
std::string StoreObjects(OptionValues& values, PackOptions* options) {
  // The "--no-" switches turn off what is otherwise on, while zchunks is on only when asked for.
  options->chunks = values["--no-chunks"].empty();
  options->compress = values["--no-compress"].empty();
  options->packs = values["--no-packs"].empty();
  options->zchunks = !values["--zchunks"].empty();
  if (!values["--level"].empty()) {
    const std::string& text = values["--level"].front();
    // Exactly one character is accepted, so "0" and "10" are both refused and the subtraction
    // below gives 1 to 9. Without --level the value already in options stays.
    if (text.size() != 1 || text[0] < '1' || text[0] > '9')
      return "--level needs a deflate level from 1 to 9";
    options->level = text[0] - '0';
  }
  const std::vector<std::string>& from = values["--chunks-from"];
  if (from.empty()) return "";
  // Relies on options->chunks having been set above. A --no-chunks alone is fine, as the function
  // has returned by then.
  if (!options->chunks) return "--chunks-from and --no-chunks exclude each other";
  if (!WholeNumber(from.front())) return "--chunks-from needs a whole number of bytes (0 or more)";
  options->chunksFrom = std::stoll(from.front());
  return "";
}

std::string CleanRules(OptionValues& values, PackOptions* options) {
  for (const std::string& ending : values["--clean-top"]) {
    // A text that changes when lowered has upper case in it: ".BAK" becomes ".bak" and is refused,
    // while ".bak" passes.
    if (LowerCaseWide(Utf8ToWide(ending)) != Utf8ToWide(ending)) {
      return "--clean-top \"" + ending +
             "\": the launcher compares endings with lower-cased names, so write it in lower case";
    }
    options->cleanTop.push_back(ending);
  }
  for (const std::string& dir : values["--clean-dir"]) {
    std::string text;
    const std::string problem = CleanDirText(dir, &text);
    if (!problem.empty()) return problem;
    // The normalised text is stored, not the argument: CleanRulesProblem cuts it at the first "\".
    options->cleanDirs.push_back(text);
  }
  return "";
}

}  // namespace

std::string PackOptionsFrom(OptionValues& values, PackOptions* options) {
  std::string problem = PathsAndTexts(values, options);
  if (problem.empty()) problem = StoreObjects(values, options);
  if (problem.empty()) problem = CleanRules(values, options);
  if (problem.empty()) problem = ReadPatchOptions(values, options);
  if (problem.empty())
    problem = ExpiryAndKeys(values["--expires"], values["--next-key"], &options->expiresDays,
                            &options->nextKeys);
  return problem;
}

// "Data/Mods//" becomes "Data\Mods", its letter case kept. A lone "/" is trimmed to nothing and
// refused. On a refusal *out is left untouched.
std::string CleanDirText(const std::string& argument, std::string* out) {
  std::string dir = argument;
  for (char& c : dir) {
    if (c == '/') c = '\\';
  }
  while (!dir.empty() && dir.back() == '\\') dir.pop_back();
  // A "." segment would make the launcher's paths below it differ from the
  // listed ones; the launcher passes such a folder over.
  const bool dotSegment = ("\\" + dir + "\\").find("\\.\\") != std::string::npos;
  // A leading "\" or a ":" could lead to a place outside the game folder. ".." is refused wherever
  // it stands, even within a name such as "a..b". The separators put around the text for
  // dotSegment let it find a "." at either end, so "a\." is refused but ".cache" is not.
  if (dir.empty() || dir.front() == '\\' || dir.find(':') != std::string::npos ||
      dir.find("..") != std::string::npos || dotSegment) {
    return "--clean-dir \"" + argument + "\" must be a folder inside the game folder";
  }
  *out = dir;
  return "";
}

