// libFuzzer target: the sweep on a planted tree. Each input plants files,
// folders, links and odd names (names holding "\", "..", "..\.") in a fresh
// game folder inside a throwaway folder, with a canary tree beside it that
// names holding "..\..\outside\..." point at, and sweeps it with fuzzed
// "clean" rules and listed paths. Afterwards nothing outside the game folder
// may have changed, every link must still be where it was, and no file may
// be gone: it stays or lies below _removed_by_launcher.
//
// It moves real files: run it only through run-sweep-fuzzer, which starts it
// as an unprivileged user in a throwaway folder. It refuses to run as root.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "base/json.h"
#include "core/process_values.h"
#include "update/list/manifest.h"
#include "update/run/sweep.h"

namespace fs = std::filesystem;

namespace {

// Names the planted items and the rules are made of; a byte chooses one, or
// takes the next bytes as a name of its own.
const char* const kNames[] = {
    "data", "data2", "_removed_by_launcher", "sub", "maps", "a.dll", "x.bin", "EVIL.DLL",
    "b.bin.launcher-part", "..", ".", "..\\.", "..\\..\\outside\\victim.txt",
    "..\\..\\..\\outside\\tree\\canary.bin", "a\\b", "\\", "data\\sub", "\xc3\xa9t\xc3\xa9",
    "VorandLauncher.exe", "launcher.cache", "con", "x ", "x.",
};
constexpr size_t kNameCount = sizeof(kNames) / sizeof(kNames[0]);

// Targets of the planted links: outside, inside, up and nowhere.
const char* const kTargets[] = {
    "OUTSIDE/victim.txt", "OUTSIDE/tree", "OUTSIDE", "..", "../..", ".", "GAME/data", "missing",
};
constexpr size_t kTargetCount = sizeof(kTargets) / sizeof(kTargets[0]);

struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool Empty() const { return at >= size; }
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  std::string Name() {
    uint8_t choice = Byte();
    if (choice < 200) return kNames[choice % kNameCount];
    // A name of its own: up to 12 bytes, never "/" or a zero byte.
    std::string name;
    size_t length = 1 + Byte() % 12;
    for (size_t i = 0; i < length && !Empty(); ++i) {
      char c = static_cast<char>(Byte());
      name += c == '/' || c == '\0' ? '_' : c;
    }
    return name;
  }
  // A relative path of 1 to 4 names with "/" between them.
  std::string Path() {
    std::string path = Name();
    for (int depth = Byte() % 4; depth > 0; --depth) path += "/" + Name();
    return path;
  }
};

// The throwaway folder of this process, removed when it exits normally (kept
// after a crash, for a look at what the sweep did).
char rootPath[] = "/tmp/vorand-sweep-fuzz-XXXXXX";

fs::path Root() {
  static const bool made = [] {
    if (!::mkdtemp(rootPath)) std::abort();
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(rootPath, ignored);
    });
    return true;
  }();
  (void)made;
  return fs::path(rootPath);
}

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every entry below folder (links not followed), except the subtree skip.
std::map<std::string, std::string> Snapshot(const fs::path& folder, const fs::path& skip) {
  std::map<std::string, std::string> seen;
  std::error_code error;
  auto it = fs::recursive_directory_iterator(folder, error);
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it->path() == skip) {
      it.disable_recursion_pending();
      continue;
    }
    const auto status = it->symlink_status(error);
    std::string what = std::to_string(static_cast<int>(status.permissions())) + " ";
    if (fs::is_symlink(status)) {
      what += "link " + fs::read_symlink(it->path(), error).string();
    } else if (fs::is_directory(status)) {
      what += "folder";
    } else {
      what += "file " + Slurp(it->path());
    }
    seen[it->path().lexically_relative(folder).string()] = what;
  }
  return seen;
}

// Links (relative path and target) and the number of regular files below the
// game folder, without following links.
void Inventory(const fs::path& game, std::map<std::string, std::string>* links, size_t* files) {
  std::error_code error;
  auto it = fs::recursive_directory_iterator(game, error);
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const auto status = it->symlink_status(error);
    const std::string rel = it->path().lexically_relative(game).string();
    if (fs::is_symlink(status)) {
      (*links)[rel] = fs::read_symlink(it->path(), error).string();
    } else if (fs::is_regular_file(status)) {
      ++*files;
    }
  }
}

std::u16string GamePath(const fs::path& path) {
  std::u16string text;
  for (char c : path.string()) text.push_back(c == '/' ? u'\\' : static_cast<char16_t>(static_cast<unsigned char>(c)));
  return text;
}

// True when a folder between the game folder and the path's last name is a
// link or "..": planting there could leave the throwaway folder.
bool Unplantable(const fs::path& game, const fs::path& relative) {
  fs::path at = game;
  std::error_code error;
  for (auto part = relative.begin(); part != relative.end(); ++part) {
    if (*part == ".." || *part == ".") return true;
    at /= *part;
    if (std::next(part) != relative.end() && fs::is_symlink(fs::symlink_status(at, error))) {
      return true;
    }
  }
  return false;
}

void Plant(Input& in, const fs::path& game, const fs::path& outside) {
  std::error_code error;
  for (int count = 0; count < 24 && !in.Empty(); ++count) {
    const uint8_t kind = in.Byte() % 4;
    const fs::path relative = in.Path();
    if (Unplantable(game, relative)) continue;
    const fs::path at = game / relative;
    fs::create_directories(at.parent_path(), error);
    if (kind == 0) {
      std::ofstream(at, std::ios::binary) << "planted";
    } else if (kind == 1) {
      fs::create_directories(at, error);
    } else {
      std::string target = kTargets[in.Byte() % kTargetCount];
      if (target.rfind("OUTSIDE", 0) == 0) target = outside.string() + target.substr(7);
      if (target.rfind("GAME", 0) == 0) target = game.string() + target.substr(4);
      fs::create_symlink(target, at, error);
    }
  }
}

std::string JsonText(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (::geteuid() == 0) {
    std::fprintf(stderr, "sweep_fuzzer moves real files: run it as an unprivileged user\n");
    std::exit(2);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path top = Root() / "run";
  const fs::path game = top / "game";
  const fs::path outside = top / "outside";
  std::error_code error;
  fs::remove_all(top, error);
  fs::create_directories(game / "data", error);
  fs::create_directories(outside / "tree" / "data", error);
  std::ofstream(outside / "victim.txt", std::ios::binary) << "outside";
  std::ofstream(outside / "tree" / "canary.bin", std::ios::binary) << "canary";
  std::ofstream(outside / "tree" / "data" / "x.bin", std::ios::binary) << "canary";
  std::ofstream(game / "data" / "x.bin", std::ios::binary) << "game";

  Input in{data, size};
  // Rules first: up to 3 "top" endings and 4 "dirs" folders; then listed paths.
  std::string clean = "{\"top\":[";
  for (int i = in.Byte() % 4; i > 0; --i) clean += JsonText(in.Name()) + (i > 1 ? "," : "");
  clean += "],\"dirs\":[";
  for (int i = in.Byte() % 5; i > 0; --i) clean += JsonText(in.Path()) + (i > 1 ? "," : "");
  clean += "]}";
  Manifest list;
  for (int i = in.Byte() % 4; i > 0; --i) {
    AppendEntry(list, in.Path(), 0, std::string(64, '0'), false);
  }
  IndexEntries(list);
  Plant(in, game, outside);

  const auto before = Snapshot(Root(), game);
  std::map<std::string, std::string> linksBefore, linksAfter;
  size_t filesBefore = 0, filesAfter = 0;
  Inventory(game, &linksBefore, &filesBefore);

  GameFolder = GamePath(game) + u"\\";
  LauncherPath = GameFolder + u"VorandLauncher.exe";
  JsonValue rules;
  if (!JsonParse(clean, rules)) std::abort();
  SweepUnknownFiles(rules, list.index);

  if (Snapshot(Root(), game) != before) {
    std::fprintf(stderr, "the sweep changed something outside the game folder\n");
    std::abort();
  }
  Inventory(game, &linksAfter, &filesAfter);
  if (linksAfter != linksBefore) {
    std::fprintf(stderr, "the sweep moved a link\n");
    std::abort();
  }
  if (filesAfter != filesBefore) {
    std::fprintf(stderr, "the sweep lost or made files: %zu before, %zu after\n", filesBefore,
                 filesAfter);
    std::abort();
  }
  return 0;
}
