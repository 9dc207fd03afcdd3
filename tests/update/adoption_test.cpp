/*
 * Checks what ForgetOwnName and ForgetWhatWasThere leave behind when the game folder already holds
 * items under the launcher's names. The first test is a table: a row plants one item in a fresh
 * folder, calls ForgetOwnName once, then compares the returned kind, the disk, the log and a file
 * outside the folder. The second fills the cache both on disk and in the global HashCache and
 * makes a single ForgetWhatWasThere call over several files. Planting has to come before the call,
 * because the kind of item found decides the outcome.
 */
#include "update/run/adoption.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/text.h"
#include "common/temp_game_folder.h"
#include "update/check/hash_cache.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

// The trailing slash lets a name be appended directly, so a launcher.cache that was set aside is
// looked for at _removed_by_launcher/launcher.cache.
const char kAside[] = "_removed_by_launcher/";
const std::string kMovedAside =
    " (one of the launcher's own names, but not a file of its own)";
const std::string kDropped = " (made before the game folder was the administrators' own)";

// What is found under one of the launcher's names at adoption, and what is
// left: the item at the name, the item in the aside folder, a file outside
// that a link or second name led to (which must keep its bytes).
TEST(AdoptionTest, EveryOwnNameIsKeptDroppedOrSetAsideByWhatItIs) {
  // In the rows below Kept goes with stays, MovedAside goes with asideToo, and Dropped and
  // LinkRemoved leave both false. A new row that breaks this pattern describes a new outcome, not
  // a variation of these.
  struct Case {
    const char* what;
    const char* name;
    std::function<void(TempGameFolder& game, const fs::path& outside)> plant;
    FoundOwnName found;
    bool stays;      // something is still at the name
    bool asideToo;   // the item is in the aside folder
    std::vector<std::string> log;
    bool posixOnly = false;  // links, FIFOs, other owners
  };
  auto file = [](const char* name, const char* bytes) {
    return [=](TempGameFolder& game, const fs::path&) { game.Write(name, bytes); };
  };
  // The folder gets a subfolder so that it is not empty: removing just the directory entry would
  // fail, and its content has to move along with it.
  auto folder = [](const char* name) {
    return [=](TempGameFolder& game, const fs::path&) {
      fs::create_directories(game.Path(name) / "inside");
    };
  };
  auto link = [](const char* name) {
    return [=](TempGameFolder& game, const fs::path& outside) {
      fs::create_symlink(outside, game.Path(name));
    };
  };
  // A hard link is a regular file to a plain type check; only its link count or identity tells it
  // from a file of the launcher's own. Both temporary folders must be on one volume, or creating
  // it throws.
  auto secondName = [](const char* name) {
    return [=](TempGameFolder& game, const fs::path& outside) {
      fs::create_hard_link(outside, game.Path(name));
    };
  };
#ifndef _WIN32
  auto fifo = [](const char* name) {
    return [=](TempGameFolder& game, const fs::path&) {
      ASSERT_EQ(mkfifo(game.Path(name).c_str(), 0644), 0);
    };
  };
  // lchown changes the item itself and would not follow a link. A failed ASSERT here returns from
  // the lambda only, so the row still runs on and reports its later mismatches as well.
  auto othersFile = [](const char* name) {
    return [=](TempGameFolder& game, const fs::path&) {
      game.Write(name, "planted");
      ASSERT_EQ(lchown(game.Path(name).c_str(), 65534, 65534), 0);
    };
  };
#endif
  using enum FoundOwnName;
  // The same name appears with different kinds of item, so the result depends on both:
  // launcher.created is dropped as a plain file but moved aside as a folder, a second name or a
  // FIFO, while launcher.cfg is kept as a plain file and moved aside as a second name.
  std::vector<Case> cases = {
      {"the cache, a plain file", "launcher.cache", file("launcher.cache", "1:2\tab\tvorand.bin\n"),
       Dropped, false, false, {"dropped launcher.cache" + kDropped}},
      {"the floor, a plain file", "launcher.created", file("launcher.created", "999999\n"),
       Dropped, false, false, {"dropped launcher.created" + kDropped}},
      {"the announced keys, a plain file", "launcher.keys",
       file("launcher.keys", "aaaa\n"), Dropped, false, false,
       {"dropped launcher.keys" + kDropped}},
      {"the marker, a plain file", "vorand-rights.ok", file("vorand-rights.ok", ""), Dropped,
       false, false, {"dropped vorand-rights.ok" + kDropped}},
      {"a temporary: dropped without a line", "launcher.cache.tmp",
       file("launcher.cache.tmp", "x"), Dropped, false, false, {}},
      {"the operator's configuration stays", "launcher.cfg", file("launcher.cfg", "patch=x\n"),
       Kept, true, false, {}},
      {"a folder as the floor", "launcher.created", folder("launcher.created"), MovedAside, false,
       true, {"moved away launcher.created" + kMovedAside}},
      {"a folder as the cache", "launcher.cache", folder("launcher.cache"), MovedAside, false,
       true, {"moved away launcher.cache" + kMovedAside}},
      {"a folder as a settings temporary", "kovarn.cfg.saving", folder("kovarn.cfg.saving"),
       MovedAside, false, true, {"moved away kovarn.cfg.saving" + kMovedAside}},
      {"a second name as the floor", "launcher.created", secondName("launcher.created"),
       MovedAside, false, true, {"moved away launcher.created" + kMovedAside}},
      {"a second name as the configuration", "launcher.cfg", secondName("launcher.cfg"),
       MovedAside, false, true, {"moved away launcher.cfg" + kMovedAside}},
      {"the lock, held by this start, stays", "launcher.lock", file("launcher.lock", ""), Kept,
       true, false, {}},
      {"a folder with items as the lock", "launcher.lock", folder("launcher.lock"), MovedAside,
       false, true, {"moved away launcher.lock" + kMovedAside}},
      {"the aside folder itself stays", "_removed_by_launcher", folder("_removed_by_launcher"),
       Kept, true, false, {}},
      {"a link as the cache", "launcher.cache", link("launcher.cache"), LinkRemoved, false, false,
       {"removed the link launcher.cache (one of the launcher's own names; its target is left "
        "as it is)"},
       true},
      {"a link as the configuration", "launcher.cfg", link("launcher.cfg"), LinkRemoved, false,
       false,
       {"removed the link launcher.cfg (one of the launcher's own names; its target is left as "
        "it is)"},
       true},
      {"a link as the aside folder", "_removed_by_launcher", link("_removed_by_launcher"),
       LinkRemoved, false, false,
       {"removed the link _removed_by_launcher (one of the launcher's own names; its target is "
        "left as it is)"},
       true},
      {"the log is the start's to replace", "launcher.log", link("launcher.log"), Kept, true,
       false, {}, true},
#ifndef _WIN32
      {"a FIFO as the floor", "launcher.created", fifo("launcher.created"), MovedAside, false,
       true, {"moved away launcher.created" + kMovedAside}, true},
      {"another user's configuration", "launcher.cfg", othersFile("launcher.cfg"), MovedAside,
       false, true, {"moved away launcher.cfg" + kMovedAside}, true},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
#ifndef _WIN32
    // Giving a file to another user needs root, so without it this row is skipped. The row is
    // found by its text, so the two strings must be changed together.
    if (std::string(c.what) == "another user's configuration" && geteuid() != 0) continue;
#else
    if (c.posixOnly) continue;  // Wine makes no links from inside
#endif
    // The victim lives in a folder of its own, so that a link or second name planted in the game
    // folder really leads out of it.
    TempGameFolder outsideFolder;
    outsideFolder.Write("victim.bin", "outside bytes");
    const fs::path outside = outsideFolder.Path("victim.bin");
    TempGameFolder game;
    LogCapture log;
    c.plant(game, outside);
    EXPECT_EQ(ForgetOwnName(Utf8ToWide(c.name)), c.found);
    // symlink_status looks at the item itself. A plain exists would follow a link and answer for
    // its target, so a link that was left behind could not be told from a file.
    EXPECT_EQ(fs::exists(fs::symlink_status(game.Path(c.name))), c.stays);
    EXPECT_EQ(fs::exists(fs::symlink_status(game.Path(std::string(kAside) + c.name))),
              c.asideToo);
    // The whole list is compared, so an empty list in a row demands silence, and an extra or
    // reordered line fails as well.
    EXPECT_EQ(log.Lines(), c.log);
    // This runs for the rows without a link too; there it holds trivially, and for links and
    // second names it shows that neither the removal nor the move wrote through to the target.
    EXPECT_EQ(outsideFolder.Read("victim.bin"), "outside bytes");
  }
}

TEST(AdoptionTest, NothingOfTheCacheSurvivesInMemoryOrOnDiskAndOtherFilesStay) {
  TempGameFolder game;
  game.Write("launcher.cache", "1:2\tab\tvorand.bin\n");
  game.Write("launcher.created", "5\n");
  game.Write("vorand.bin", "client");
  game.Write("data/a.bin.launcher-part", "resumable");  // the rights walk's to remove
  // The entry is also put in memory, because clearing only the file would let the old hash be
  // used, or written out again, during the same run.
  HashCache.Set(u"vorand.bin", "1:2", "ab");
  // Capturing starts after the setup, so the lines counted below come from the one call.
  LogCapture log;
  ForgetWhatWasThere();
  EXPECT_TRUE(HashCache.empty());
  EXPECT_FALSE(game.Exists("launcher.cache"));
  EXPECT_FALSE(game.Exists("launcher.created"));
  EXPECT_EQ(game.Read("vorand.bin"), "client");
  EXPECT_TRUE(game.Exists("data/a.bin.launcher-part"));
  // One line for each of the two dropped files; the client and the partial download are left
  // without a word.
  EXPECT_EQ(log.Lines().size(), 2u);
}

}  // namespace
