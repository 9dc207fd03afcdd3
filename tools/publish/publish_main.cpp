// vorand-publish: the operator's tool that makes key pairs, packs a game
// folder into a store for the file server, and checks a store.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/text.h"
#include "net/manifest_signature.h"
#include "platform/clock.h"
#include "platform/crypto.h"
#include "platform/fs.h"
#include "platform/private_file.h"
#include "platform/process.h"
#include "tools/publish/key_file.h"
#include "tools/publish/pack.h"
#include "tools/publish/pack_options.h"
#include "tools/publish/patch_lists.h"
#include "tools/publish/prune.h"
#include "tools/publish/resign.h"
#include "tools/publish/release_time.h"
#include "tools/publish/tool_paths.h"
#include "tools/publish/verify.h"
#include "update/run/launcher_config.h"

namespace {

// Turns a command line into one call of the publishing code and the process's exit code. main
// takes the first argument as the command, finds its row in a table and either prints that
// command's help or runs its function. That function has ParseOptions sort the remaining arguments
// into a map from option name to values, then checks them, carrying the usage complaint in one
// string that is empty while all is well. Paths and keys go on to RunPack, RunResign, RunVerify or
// RunPrune, whose result becomes the exit code, while Keygen does its work here. The functions
// share no changing state, so what one needs reaches it through its arguments.
constexpr int kDone = 0;
// For requests that were well formed but could not be carried out, such as an unreadable key file.
// RunPrune returns a literal 0 or 1 that Prune hands on unchanged, so this value and kDone must
// stay in step with it.
constexpr int kFailed = 1;
// Given only by Usage, so a script can tell a mistyped command line from a store or key that was
// refused.
constexpr int kBadUsage = 2;

// Written by hand, not built from the table in main: a new command needs a line here as well as a
// row there. The exit codes in the last line are the three constants above. All the help texts go
// out through fputs, which takes no format and adds no line end, so a percent sign needs no
// doubling and each text must end with its own newline.
const char kMainHelp[] =
    "usage: vorand-publish COMMAND [OPTIONS]\n"
    "\n"
    "commands:\n"
    "  keygen   make a signing key pair\n"
    "  pack     pack a game folder into a store for the file server\n"
    "  verify   check a store\n"
    "  prune    remove from a store what no kept file list names\n"
    "  resign   sign a store's file list again with a new expiry time\n"
    "\n"
    "vorand-publish COMMAND --help describes a command; vorand-publish --version\n"
    "shows the version and the key that the launchers of this build trust.\n"
    "Exit codes: 0 done, 1 refused or failed, 2 bad usage.\n";

// The advice to redirect standard output into K.pub holds only as long as Keygen prints nothing
// but the key there, so its other messages go to standard error.
const char kKeygenHelp[] =
    "usage: vorand-publish keygen --out KEYFILE\n"
    "\n"
    "Makes a new ECDSA P-256 key pair and writes it to KEYFILE as\n"
    "\"VORAND-KEY1\", the private scalar (64 hex) and the public point X||Y\n"
    "(128 hex), one per line. An existing file is never overwritten.\n"
    "The public key is printed on standard output (keygen --out K > K.pub keeps\n"
    "it), its fingerprint on standard error: build the launcher with\n"
    "VORAND_MANIFEST_PUBLIC_KEY set to it.\n"
    "On Linux the file is created readable by its owner only (mode 0600). On\n"
    "Windows it gets the default permissions of its folder: write it into a\n"
    "folder of your own user profile, which only you and the administrators\n"
    "can read. Keep the key file out of the game folder and the store.\n";

// Every option described here must also stand in kPackOptionNames, or ParseOptions refuses it as
// unknown. Limits and defaults are repeated by hand: 1048576 for --patches-from is
// kDefaultPatchesFrom (1 << 20), and "at most 3/4" is kPatchMostPercent (75), so a change to
// either constant needs a change here.
const char kPackHelp[] =
    "usage: vorand-publish pack --game DIR --store DIR --key KEYFILE --build TEXT\n"
    "         [--note TEXT] [--created N] [--seed PATH]... [--clean-top ENDING]...\n"
    "         [--clean-dir FOLDER]... [--exclude GLOB]... [--chunks-from BYTES | --no-chunks]\n"
    "         [--no-compress] [--level N] [--zchunks] [--no-packs] [--allow-older]\n"
    "         [--patches-from BYTES | --no-patches] [--patch-level N] [--patch-base LIST]...\n"
    "         [--next-key KEY]... [--expires DAYS] [--channel NAME] [--release-at TIME]\n"
    "\n"
    "Lists every file of the game folder, hashes them on all cores and writes\n"
    "the store: files/<sha256> for each content (once, and only when it is not\n"
    "there yet), the chunk indexes, compressed copies and packs below, and\n"
    "manifest.signed, the file list signed with KEYFILE, last.\n"
    "While it reads the game folder, publishing.lock there keeps launchers on\n"
    "this PC waiting.\n"
    "\n"
    "  --build TEXT       build text shown by the launcher\n"
    "  --note TEXT        remark shown after the build text\n"
    "  --created N        creation value given to the game as its build, in\n"
    "                     seconds since 1970 (default: now, or one more than\n"
    "                     the store's current list's when that is not lower);\n"
    "                     never lower than the current list's, since launchers\n"
    "                     that ran with that list refuse an older one, never\n"
    "                     equal to it for a list of other files, and at most\n"
    "                     a day ahead of now\n"
    "  --allow-older      pack even when --created is lower than the store's\n"
    "                     current list's, or equal to it for other files\n"
    "                     (launchers that ran with it will refuse the new list)\n"
    "  --seed PATH        the file is only downloaded when it is missing and\n"
    "                     never checked afterwards\n"
    "  --clean-top END    unlisted files directly in the game folder whose name\n"
    "                     ends with END (lower case, e.g. .dll) are moved aside\n"
    "  --clean-dir DIR    unlisted files anywhere below DIR (64 folders deep at\n"
    "                     most) are moved aside, .launcher-part downloads not\n"
    "  --exclude GLOB     leave out matching paths; * and ? match within one\n"
    "                     folder name, ** any number of folders (e.g. **/*.tmp);\n"
    "                     letter case is ignored\n"
    "  --chunks-from N    write files/<sha256>.chunks, the chunk index that lets\n"
    "                     launchers fetch only the changed parts of a file, for\n"
    "                     every content of at least N bytes (default 1048576),\n"
    "                     and beside an index of 1024 chunks or more its top\n"
    "                     level (files/<sha256>.ctop), with which launchers\n"
    "                     fetch only the parts of the index they lack\n"
    "  --no-chunks        write no chunk indexes\n"
    "  --no-compress      write no compressed copies; by default each content\n"
    "                     is also stored as files/<sha256>.z, a zlib stream,\n"
    "                     where that saves at least 3 per cent; beside a chunk\n"
    "                     index the stream reaches a sync point at each chunk's\n"
    "                     end and files/<sha256>.zoffsets says where, so that\n"
    "                     launchers fetch a delta's chunks compressed from it\n"
    "  --level N          deflate level of files/<sha256>.z, 1 (fastest) to 9\n"
    "                     (default 6)\n"
    "  --zchunks          instead of .zoffsets, compress each chunk on its own\n"
    "                     into files/<sha256>.zchunks and .zindex, a second\n"
    "                     deflate pass: launchers older than .zoffsets then\n"
    "                     take a delta's chunks compressed too\n"
    "  --no-packs         write no packs; by default the contents below 256 KiB\n"
    "                     are also stored, in list order, in packs/<sha256>\n"
    "                     objects of about 4 MiB (each member its own zlib\n"
    "                     stream) that launchers fetch whole or by range\n"
    "  --next-key KEY     announce a public key that launchers trust from then\n"
    "                     on (128 hex as keygen prints it, or a file holding it\n"
    "                     or a key file); a launcher that took this list takes\n"
    "                     lists signed by it, and stops trusting announced keys\n"
    "                     that this list names no more\n"
    "  --expires DAYS     launchers refuse the list DAYS whole days (1 or more)\n"
    "                     after its created value (a day of clock difference\n"
    "                     allowed); sign it again before then with resign\n"
    "  --patches-from N   for every content of at least N bytes (default\n"
    "                     1048576) whose path held another content in the\n"
    "                     store's current list or a --patch-base list, write\n"
    "                     files/<sha256>.from-<old sha256>.zst, a zstd patch\n"
    "                     from that content, where it is at most 3/4 of the\n"
    "                     compressed object; launchers with that old copy\n"
    "                     fetch only the patch\n"
    "  --patch-level N    zstd's level for the patches (1 to 22, default 19)\n"
    "  --patch-base LIST  also patch from the contents of LIST, a copy of an\n"
    "                     older build's manifest.signed (repeatable)\n"
    "  --no-patches       write no patches\n"
    "  --channel NAME     publish the list of channel NAME as\n"
    "                     channels/NAME/manifest.signed: launchers with\n"
    "                     channel=NAME in launcher.cfg take it, the others keep\n"
    "                     the main manifest.signed, which stays as it is; the\n"
    "                     contents are shared in files/ and packs/, --created\n"
    "                     is checked against the channel's current list, and\n"
    "                     patches are also made from the main list. NAME:\n"
    "                     letters, digits, -, _ and ., not starting with .,\n"
    "                     at most 64\n"
    "  --release-at TIME  publish the next build ahead of its release: the list\n"
    "                     goes to next/manifest.signed (of the main list or the\n"
    "                     --channel); the current list keeps its build and is\n"
    "                     signed again with \"next_at\", which tells launchers\n"
    "                     to fetch the new contents in the background of their\n"
    "                     runs and to install the next build from TIME on.\n"
    "                     TIME: seconds since 1970, or UTC as\n"
    "                     YYYY-MM-DDTHH:MM:SSZ\n"
    "Paths are relative to the game folder, with / between folders. The\n"
    "launcher's own files (launcher.log, launcher.cache, launcher.created,\n"
    "launcher.keys, launcher.channels, vorand-rights.ok and their temporaries,\n"
    "the .saving files of kovarn.cfg, interface.cfg and locale.cfg,\n"
    "publishing.lock, *.launcher-part and their .sha256,\n"
    "_removed_by_launcher/) are never listed, and clean rules that would sweep\n"
    "them are refused. A pack is refused, with nothing written,\n"
    "when the key file or the store lies inside the game folder (or the key\n"
    "file or the game folder inside the store), a game file is a private key\n"
    "or a store's list, a path is a name the launcher cannot carry (a device\n"
    "name, a trailing dot or space, \"..\", \":\", \"\\\") or a link, or --created\n"
    "is refused (above).\n";

// The choice between --key and --public-key shown in the first line is enforced by Verify itself,
// since ParseOptions looks at each name alone.
const char kVerifyHelp[] =
    "usage: vorand-publish verify --store DIR [--key KEYFILE | --public-key HEX]\n"
    "\n"
    "Checks manifest.signed against a public key: without an option the one\n"
    "built into this build (which its launchers trust), with --key the public\n"
    "half of a key file, with --public-key 128 hex (X then Y). The key used is\n"
    "named by its fingerprint, and a key other than the built-in one is said\n"
    "to be so. It also checks that the launcher accepts its file list, the\n"
    "presence, size and digest of every listed content under files/, every\n"
    "chunk index (listed or found in files/) against its digest and its\n"
    "content, every listed top level (.ctop) against its digest and its index,\n"
    "every listed compressed copy (files/<sha256>.z with its .zoffsets, and\n"
    ".zindex with .zchunks) against its size and what it restores to, and\n"
    "every listed pack\n"
    "under packs/ against its size and digest, each member decoding alone to\n"
    "its file, and every listed patch (files/<sha256>.from-<sha256>.zst)\n"
    "against its size and digest and, where its base content is in files/,\n"
    "what it gives from that base. Prints one line per problem, or \"store is\n"
    "good: ...\"; exits 0 when the store is good, 1 otherwise.\n";

// The object forms named here are the ones ObjectDigest in prune.cpp recognises: the bare digest
// and six endings, besides the patches. A form added there belongs here too. That one bad list
// stops all removal follows from RunPrune, which reads every kept list before it deletes the first
// object.
const char kPruneHelp[] =
    "usage: vorand-publish prune --store DIR --public-key HEX... [--keep LIST]... [--dry-run]\n"
    "\n"
    "Removes from files/ every object (files/<sha256>, its .z, .chunks, .ctop,\n"
    ".zchunks, .zindex and .zoffsets) whose content neither the store's\n"
    "manifest.signed, nor any channel's list (channels/NAME/manifest.signed),\n"
    "nor a next build's (next/manifest.signed, channels/NAME/next/...), nor any\n"
    "LIST names, every patch\n"
    "(files/<sha256>.from-<sha256>.zst) that none of those lists names (a listed\n"
    "one stays when its base content goes), and from packs/ every pack\n"
    "(packs/<sha256>) that none of those lists names. A LIST is a copy of an\n"
    "older build's manifest.signed: keep those of the builds that launchers may\n"
    "still be fetching. Every list must be a file list signed with one of the\n"
    "public keys (--public-key may be given once per key, as after a key\n"
    "rotation), or nothing is removed; names of\n"
    "any other form stay. Prints \"removed files/NAME\" or \"removed packs/NAME\"\n"
    "for each and a total; --dry-run prints what it would remove (\"would\n"
    "remove ...\") and removes nothing. Never run it while a pack into the same\n"
    "store is under way: the pack's new objects are named by no list until it\n"
    "ends.\n";

// Gives the problem first and then the whole help of the command, all on standard error, so that
// redirected output, such as the public key of keygen, never receives an error text. Returns the
// exit code so that callers can end with a single return statement.
int Usage(const std::string& problem, const char* help) {
  Complain(problem);
  std::fputs(help, stderr);
  return kBadUsage;
}

// Looks at every argument, wherever it stands and whether it is an option or a value. main asks
// this before running the command, so "pack --help" shows the help instead of complaining that
// --game is missing.
bool WantsHelp(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") return true;
  }
  return false;
}

// Options of one command: single ones may appear once, repeated ones any
// number of times. Empty on success, otherwise the usage problem.
struct KnownOptions {
  // The commands fill this struct by position, as in {{"--store"}, {"--keep", "--public-key"},
  // {"--dry-run"}}, so the order of the three fields must not change. The group decides the
  // parsing: a flag listed among the single options would swallow the argument after it.
  std::vector<std::string> single;
  // Values are kept in the order given. Prune relies on that when it pairs each path with its
  // shown text.
  std::vector<std::string> repeated;
  std::vector<std::string> flags;  // no value; present or not
};

// Walks the arguments once from left to right and stops at the first problem, leaving values
// partly filled, so callers must not act on it then. For "prune --store S --dry-run" with from =
// 1, index 1 is a valued option and takes index 2 as its value, and index 3 is a flag. Missing
// options are not noticed here; that is Required's part.
std::string ParseOptions(const std::vector<std::string>& args, size_t from, const KnownOptions& known,
                         std::map<std::string, std::vector<std::string>>* values) {
  // Names must match exactly, letter case included. The form "--store=S" matches none and is
  // reported as an unknown argument.
  auto listed = [](const std::vector<std::string>& names, const std::string& name) {
    for (const std::string& n : names) {
      if (n == name) return true;
    }
    return false;
  };
  // from is 1 in every command, because args[0] is the command's own name.
  for (size_t i = from; i < args.size(); ++i) {
    const std::string& name = args[i];
    if (listed(known.flags, name)) {
      // Indexing the map creates an empty slot on first use, so a slot that already holds
      // something means the option came before.
      std::vector<std::string>& slot = (*values)[name];
      if (!slot.empty()) return name + " may be given only once";
      // A flag has no value, but its slot gets one entry all the same: the commands test for a
      // flag by asking whether its slot is empty, never by reading the entry.
      slot.push_back("");
      continue;
    }
    bool single = listed(known.single, name);
    if (!single && !listed(known.repeated, name)) return "unknown argument \"" + name + "\"";
    // Guards the read of args[++i] below. With two arguments and the option at index 1, 1 + 1 >= 2
    // holds and the missing value is reported instead of read past the end.
    if (i + 1 >= args.size()) return name + " needs a value";
    std::vector<std::string>& slot = (*values)[name];
    // Tested before the value is stored, so a second --store is an error and neither replaces the
    // first nor is ignored.
    if (single && !slot.empty()) return name + " may be given only once";
    // Takes the next argument as it is, even when it looks like an option: "--note --no-packs"
    // sets the note to "--no-packs" and leaves packs on. The increment here skips the value, and
    // the loop's own then moves to the next name.
    slot.push_back(args[++i]);
  }
  return "";
}

// Reports the first absent name in the order of names. It tests only whether the option was given:
// an empty value counts as given, so a command that cannot use one has to check for it itself, as
// Keygen does for --out.
std::string Required(std::map<std::string, std::vector<std::string>>& values,
                     const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    // Looking up an absent name adds an empty slot to the map, which is why values is not const.
    // Nothing changes for later readers, who treat an empty slot and an absent one alike.
    if (values[name].empty()) return name + " is missing";
  }
  return "";
}

// Meant for single options, whose slot holds one value at most. For a repeated option it would
// drop all but the first, so those are read as the whole slot. An option not given yields an empty
// string, the same as one given an empty value; where the difference matters, test the slot.
std::string One(std::map<std::string, std::vector<std::string>>& values, const std::string& name) {
  const std::vector<std::string>& slot = values[name];
  return slot.empty() ? std::string() : slot.front();
}

int Keygen(const std::vector<std::string>& args) {
  std::map<std::string, std::vector<std::string>> values;
  std::string problem = ParseOptions(args, 1, {{"--out"}, {}, {}}, &values);
  if (problem.empty()) problem = Required(values, {"--out"});
  // Required accepts an empty value, so this case needs its own test before the text is made into
  // a path.
  if (problem.empty() && One(values, "--out").empty()) problem = "--out needs a file name";
  if (!problem.empty()) return Usage(problem, kKeygenHelp);

  std::u16string path = ToolFilePath(One(values, "--out"));
  plat::FileAttributes attributes;
  // Asked before a key is made, so that a name already in use gets its own message and no key pair
  // is generated for nothing.
  if (plat::QueryAttributes(path, &attributes)) {
    Complain(InQuotes(One(values, "--out")) + " exists already; it is not overwritten");
    return kFailed;
  }
  SigningKey key;
  if (!plat::P256Generate(key.privateKey, key.publicKey)) {
    Complain("cannot make a key pair");
    return kFailed;
  }
  // The public key is printed only after this has succeeded; otherwise an operator could build
  // launchers with a key whose private half was never stored.
  bool written = plat::WriteNewPrivateFile(path, KeyFileText(key));
  // Has to come after KeyFileText, which reads the private half, and comes before the test of
  // written so that the failing path passes through it too. The public half stays, as it is
  // printed below.
  std::memset(key.privateKey, 0, sizeof key.privateKey);
  if (!written) {
    Complain("cannot write " + InQuotes(One(values, "--out")));
    return kFailed;
  }
  // The key's 64 bytes as hexadecimal digits, alone on their line, so that the redirected output
  // is a file holding just the key.
  std::printf("%s\n", HexOf(key.publicKey, 64).c_str());
  // Standard output may be buffered. Flushing it here puts the key ahead of the remark on standard
  // error when both go to the same place.
  std::fflush(stdout);
  std::fprintf(stderr, "vorand-publish: key pair written; the line on standard output is the "
                       "public key (VORAND_MANIFEST_PUBLIC_KEY), fingerprint %s\n",
               KeyFingerprint(key.publicKey).c_str());
  return kDone;
}

// Differs from the other commands in that ReadResignOptions judges the values and reports bad ones
// as usage problems. Those end with exit code 2 and the help, before RunResign is called.
int Resign(const std::vector<std::string>& args) {
  std::map<std::string, std::vector<std::string>> values;
  std::string problem = ParseOptions(args, 1, {{"--store", "--key", "--expires"}, {"--next-key"},
                                               {"--no-next-keys"}}, &values);
  if (problem.empty()) problem = Required(values, {"--store", "--key"});
  ResignOptions options;
  if (problem.empty()) {
    // The --expires slot is handed over whole, not through One, so that the reader can tell an
    // option not given from one given an empty value.
    problem = ReadResignOptions(One(values, "--store"), One(values, "--key"), values["--expires"],
                                values["--next-key"], !values["--no-next-keys"].empty(), &options);
  }
  if (!problem.empty()) return Usage(problem, kResignHelp);
  return RunResign(options);
}

// Three groups in the order of KnownOptions: taken once, repeatable, and without a value.
// ParseOptions does not compare names with each other, so it lets --chunks-from stand beside
// --no-chunks. An option added here also needs its text in kPackHelp.
const KnownOptions kPackOptionNames{
    {"--game", "--store", "--key", "--build", "--note", "--created", "--chunks-from",
     "--patches-from", "--patch-level", "--level", "--expires", "--channel", "--release-at"},
    {"--seed", "--clean-top", "--clean-dir", "--exclude", "--patch-base", "--next-key"},
    {"--no-chunks", "--no-compress", "--zchunks", "--no-packs", "--allow-older", "--no-patches"}};

int Pack(const std::vector<std::string>& args) {
  std::map<std::string, std::vector<std::string>> values;
  std::string problem = ParseOptions(args, 1, kPackOptionNames, &values);
  if (problem.empty()) problem = Required(values, {"--game", "--store", "--key", "--build"});
  PackOptions options;
  // Runs only once the four required options are known to be there, since each step is skipped
  // after a problem. What it finds wrong is answered like a parsing error, with the help and exit
  // code 2.
  if (problem.empty()) problem = PackOptionsFrom(values, &options);
  if (!problem.empty()) return Usage(problem, kPackHelp);
  return RunPack(options);
}

// Settles on one public key in three steps: the built-in key is the default, --public-key replaces
// it while usage is still being checked, and --key replaces it afterwards, because reading a file
// can fail in ways that are no usage error. from follows along to say where the key came from.
int Verify(const std::vector<std::string>& args) {
  std::map<std::string, std::vector<std::string>> values;
  std::string problem =
      ParseOptions(args, 1, {{"--store", "--public-key", "--key"}, {}, {}}, &values);
  if (problem.empty()) problem = Required(values, {"--store"});
  // With both given, the key file would win silently further down, so the pair is refused here.
  if (problem.empty() && !values["--public-key"].empty() && !values["--key"].empty())
    problem = "--key and --public-key exclude each other";
  uint8_t publicKey[64];
  std::string from = "built into this build";
  std::memcpy(publicKey, ManifestPublicKey(), 64);
  if (problem.empty() && !values["--public-key"].empty()) {
    // A failed decoding may leave publicKey unusable, but problem is then set and the function
    // returns before the key is used.
    if (!DecodeHexText(One(values, "--public-key"), publicKey, 64))
      problem = "--public-key needs 128 hexadecimal characters (X then Y)";
    from = "given with --public-key";
  }
  // The last point where exit code 2 is given. From here on a failure, such as an unreadable key
  // file, is kFailed and comes without the help.
  if (!problem.empty()) return Usage(problem, kVerifyHelp);
  if (!values["--key"].empty()) {
    std::string text;
    SigningKey key;
    if (!ReadWholeFile(ToolFilePath(One(values, "--key")), &text)) {
      Complain("cannot read the key file " + InQuotes(One(values, "--key")));
      return kFailed;
    }
    std::string why = ParseKeyFile(text, &key);
    // Only the public half is needed here, so the private one is cleared as soon as the text is
    // parsed, ahead of the test of why so that a file in error passes through it too.
    std::memset(key.privateKey, 0, sizeof key.privateKey);
    if (!why.empty()) {
      Complain(InQuotes(One(values, "--key")) + ": " + why);
      return kFailed;
    }
    std::memcpy(publicKey, key.publicKey, 64);
    from = "the public half of " + InQuotes(One(values, "--key"));
  }
  std::printf("checking with key %s (%s)\n", KeyFingerprint(publicKey).c_str(), from.c_str());
  // Compares the key bytes, not the option used: giving the built-in key through --public-key or
  // --key prints no note. The note does not affect the result, so a store signed with another key
  // can still verify with exit code 0.
  if (std::memcmp(publicKey, ManifestPublicKey(), 64) != 0) {
    std::printf("note: the launchers of this build trust another key, %s: they refuse a list "
                "signed with this one\n",
                KeyFingerprint(ManifestPublicKey()).c_str());
  }
  // Brings the lines about the key out ahead of whatever RunVerify reports, even on another
  // stream.
  std::fflush(stdout);
  return RunVerify(ToolFolderPath(One(values, "--store")), publicKey);
}

// Deletes files unless --dry-run is given, so it matters that ParseOptions refuses unknown names:
// a mistyped "--dryrun" ends in a usage error and not in a real removal. --keep is optional
// because RunPrune finds the store's own lists, those of channels and next builds included, by
// itself.
int Prune(const std::vector<std::string>& args) {
  std::map<std::string, std::vector<std::string>> values;
  std::string problem =
      ParseOptions(args, 1, {{"--store"}, {"--keep", "--public-key"}, {"--dry-run"}}, &values);
  if (problem.empty()) problem = Required(values, {"--store", "--public-key"});
  std::vector<PublicKey> keys;
  // One key that cannot be read refuses the whole command. Going on with the others would only
  // make RunPrune reject the lists signed with it.
  for (const std::string& text : values["--public-key"]) {
    PublicKey key;
    if (!PublicKeyFromHex(text, &key)) {
      problem = "--public-key needs 128 hexadecimal characters (X then Y)";
      break;
    }
    keys.push_back(key);
  }
  if (!problem.empty()) return Usage(problem, kPruneHelp);
  std::vector<std::u16string> kept;
  // Builds one path for each --keep value in the same order, because RunPrune uses shown[i] as the
  // name of keptLists[i] in its messages. The two must stay equal in length.
  for (const std::string& list : values["--keep"]) kept.push_back(ToolFilePath(list));
  // The original --keep texts go along so that complaints show the lists as the operator typed
  // them. The lookup of --dry-run may add a slot to the map during this call, which is harmless:
  // references into a std::map stay valid on insertion.
  return RunPrune(ToolFolderPath(One(values, "--store")), keys, kept, values["--keep"],
                  !values["--dry-run"].empty());
}

}  // namespace

int main(int argc, char** argv) {
  // The arguments come without the program's name, so the first element is the command, and the
  // list is empty when nothing was typed.
  std::vector<std::string> args = plat::CommandLineArguments(argc, argv);
  if (args.empty()) return Usage("a command is missing", kMainHelp);
  const std::string& command = args.front();
  // One row for each command. help is the text shown for COMMAND --help, and run receives all
  // arguments, the command's name included, and returns the exit code.
  struct Command {
    const char* name;
    const char* help;
    int (*run)(const std::vector<std::string>&);
  } commands[] = {{"keygen", kKeygenHelp, Keygen}, {"pack", kPackHelp, Pack},
                  {"verify", kVerifyHelp, Verify}, {"prune", kPruneHelp, Prune},
                  {"resign", kResignHelp, Resign}};
  // Counts only in the command's place: "--help pack" shows this general text, "pack --help" the
  // one of pack. Help that was asked for goes to standard output with exit code 0, unlike the help
  // after an error.
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kMainHelp, stdout);
    return kDone;
  }
  if (command == "--version") {
    // Shows the key as the same fingerprint that keygen and verify print, so an operator can
    // compare this build with a key file by eye.
    std::printf("vorand-publish %s\n"
                "launcher key of this build: %s  (first 16 hex digits of the SHA-256 of the "
                "key's 64 bytes X||Y)\n",
                WideToUtf8(BuildVersion()).c_str(), KeyFingerprint(ManifestPublicKey()).c_str());
    return kDone;
  }
  for (const Command& c : commands) {
    if (command != c.name) continue;
    // Comes before the run, so a request for help never starts the command, whatever other options
    // stand beside it.
    if (WantsHelp(args)) {
      std::fputs(c.help, stdout);
      return kDone;
    }
    return c.run(args);
  }
  // Reached only when no row matched. Names are compared exactly, so "Pack" ends here too.
  return Usage("unknown command \"" + command + "\"", kMainHelp);
}
