/*
 * Checks the floor kept in launcher.created: a file list created before the stored value is
 * refused, and a newer one raises it. Most cases plant a file or something else under that name,
 * call AcceptListCreated once, then look at the answer, the log and what is left on disk. The
 * second argument says whether the game folder's rights are held, which decides what a floor that
 * is not the launcher's own file means.
 */
#include "update/list/rollback_guard.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/temp_game_folder.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// The format must hold one %lld, hence the cast: int64_t is plain long on some platforms. A line
// longer than 255 characters would be cut.
std::string FormatLine(const std::string& format, int64_t value) {
  char line[256];
  std::snprintf(line, sizeof line, format.c_str(), static_cast<long long>(value));
  return line;
}

const std::string kRefused =
    "file list created 99 is older than the one this game folder ran with (created 100, "
    "launcher.created): refused";

// The stored text must be one whole 64-bit number, with at most a line end after it; anything else
// sets no floor, is logged and is replaced. The largest 64-bit number still counts, and one more
// is no number. The file is rewritten only when the value rises or was unusable: the equal case
// keeps "100" without gaining a line end.
TEST(RollbackGuardTest, RefusesOnlyListsOlderThanTheStoredValueAndRaisesIt) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;  // launcher.created before; none: no file
    int64_t created;                    // of the list
    bool accepted;
    std::string storedAfter;
    std::vector<std::string> log;
  } cases[] = {
      {"no file: no floor", std::nullopt, -5, true, "-5\n", {}},
      {"older", "100\n", 99, false, "100\n", {kRefused}},
      {"equal", "100", 100, true, "100", {}},
      {"newer", "100\n", 101, true, "101\n", {}},
      {"crlf", "100\r\n", 99, false, "100\r\n", {kRefused}},
      {"negative stored", "-7\n", -8, false, "-7\n",
       {"file list created -8 is older than the one this game folder ran with (created -7, "
        "launcher.created): refused"}},
      {"largest number", "9223372036854775807\n", 9223372036854775807, true,
       "9223372036854775807\n", {}},
      {"garbled: written anew", "12ab\n", 5, true, "5\n",
       {"launcher.created holds no number: it is written anew with 5"}},
      {"beyond 64 bits", "9223372036854775808\n", 5, true, "5\n",
       {"launcher.created holds no number: it is written anew with 5"}},
      {"empty", "", 5, true, "5\n", {"launcher.created holds no number: it is written anew with 5"}},
      {"two lines", "100\n100\n", 5, true, "5\n",
       {"launcher.created holds no number: it is written anew with 5"}},
      {"space before", " 100\n", 5, true, "5\n",
       {"launcher.created holds no number: it is written anew with 5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempGameFolder folder;
    LogCapture log;
    // No file and an empty file differ: the first sets no floor silently, the second is logged as
    // holding no number.
    if (c.stored) folder.Write("launcher.created", *c.stored);
    EXPECT_EQ(AcceptListCreated(c.created, false), c.accepted);
    EXPECT_EQ(folder.Read("launcher.created"), c.storedAfter);
    EXPECT_FALSE(folder.Exists("launcher.created.tmp"));
    EXPECT_EQ(log.Lines(), c.log);
  }
}

TEST(RollbackGuardTest, ALeftOverTemporaryFileNeitherCountsNorBlocksTheNextSave) {
  TempGameFolder folder;
  folder.Write("launcher.created", "100\n");
  folder.Write("launcher.created.tmp", "5");  // a save cut short by a crash
  // The 5 in the temporary file would let 99 through if it counted; the 100 in the real file
  // refuses it. The accepted 200 then has to save over the leftover.
  EXPECT_FALSE(AcceptListCreated(99, false));
  EXPECT_TRUE(AcceptListCreated(200, false));
  EXPECT_EQ(folder.Read("launcher.created"), "200\n");
  EXPECT_FALSE(folder.Exists("launcher.created.tmp"));
}

TEST(RollbackGuardTest, AFailedSaveKeepsTheOldValueAndIsLogged) {
  TempGameFolder folder;
  LogCapture log;
  folder.Write("launcher.created", "100\n");
  // Something in the way of the temporary file: the save cannot be written.
  std::filesystem::create_directories(folder.Path("launcher.created.tmp/x"));
  // A save that fails does not refuse the list, as 200 is newer than the floor. The old 100 stays
  // in force, so 99 is still refused afterwards.
  EXPECT_TRUE(AcceptListCreated(200, false));
  EXPECT_EQ(folder.Read("launcher.created"), "100\n");
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"could not write launcher.created"});
  EXPECT_FALSE(AcceptListCreated(99, false));
}

// What has the name but is no file of the launcher's own: a folder (which
// cannot be read) refuses every list for the run and stays; a hard link sets
// no floor, is replaced by a file of the launcher's own and its other name
// keeps its bytes.
TEST(RollbackGuardTest, AnUnreadableFloorRefusesEveryListAndAForeignOneIsReplaced) {
  const std::string unreadable =
      "launcher.created is there but can't be read: the file list (created %lld) is refused for "
      "this run";
  {
    TempGameFolder folder;
    LogCapture log;
    std::filesystem::create_directories(folder.Path("launcher.created"));
    // One low and one high value: with a floor that can't be read, no creation time is high enough
    // to pass.
    for (int64_t created : {1, 1000}) {
      EXPECT_FALSE(AcceptListCreated(created, false));
      EXPECT_EQ(log.Lines().back(), FormatLine(unreadable, created));
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder.Path("launcher.created")));
  }
  {
    TempGameFolder folder;
    LogCapture log;
    // The 1000 would refuse a list created 5 if the linked file counted as a floor, so accepting
    // it shows that the content was ignored.
    folder.Write("outside.txt", "1000\n");
    std::filesystem::create_hard_link(folder.Path("outside.txt"), folder.Path("launcher.created"));
    EXPECT_TRUE(AcceptListCreated(5, false));
    EXPECT_EQ(log.Lines(), std::vector<std::string>{
                               "launcher.created is not a file of the launcher's own (a link, a "
                               "hard link, a FIFO or another user's file): it is written anew "
                               "with 5"});
    EXPECT_EQ(folder.Read("launcher.created"), "5\n");
    // Writing through the shared name would have changed this file too; it keeps its 1000 because
    // the name was replaced by a new file.
    EXPECT_EQ(folder.Read("outside.txt"), "1000\n");
  }
}

// A floor that is no plain file of the launcher's own with one name: while
// the rights are not held anyone could have made it, so it sets no floor and
// is written anew; while they are held only the launcher writes there, so it
// is a floor that cannot be trusted and refuses the list for the run, left
// as it is. A folder cannot be read either way.
TEST(RollbackGuardTest, AForeignFloorFailsClosedOnlyWhileTheRightsAreHeld) {
  const std::string foreignHeld =
      "launcher.created is not a file of the launcher's own (a link, a hard link, a FIFO or "
      "another user's file) although the game folder is the administrators' own: the file list "
      "(created 5) is refused for this run";
  const std::string foreignNotHeld =
      "launcher.created is not a file of the launcher's own (a link, a hard link, a FIFO or "
      "another user's file): it is written anew with 5";
  const std::string unreadable =
      "launcher.created is there but can't be read: the file list (created 5) is refused for "
      "this run";
  namespace fs = std::filesystem;
  // Each plant puts something under the name launcher.created; where it holds a number it is 1, so
  // a list created 5 is never refused for its age. A refusal therefore comes only from what kind
  // of thing has the name.
  struct Case {
    const char* what;
    std::function<bool(TempGameFolder&)> plant;  // false: cannot be made here
    bool rightsHeld;
    bool accepted;
    std::string log;  // empty: none
  };
  auto own = [](TempGameFolder& f) { f.Write("launcher.created", "1\n"); return true; };
  auto secondName = [](TempGameFolder& f) {
    f.Write("outside.txt", "1\n");
    fs::create_hard_link(f.Path("outside.txt"), f.Path("launcher.created"));
    return true;
  };
  auto folder = [](TempGameFolder& f) {
    return fs::create_directories(f.Path("launcher.created"));
  };
  auto link = [](TempGameFolder& f) {
    f.Write("outside.txt", "1\n");
    std::error_code noLinks;
    // The error_code form reports failure instead of throwing, since Windows may deny symbolic
    // links to an ordinary user; the case is then skipped.
    fs::create_symlink(f.Path("outside.txt"), f.Path("launcher.created"), noLinks);
    return !noLinks;
  };
#ifndef _WIN32
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so a
  // plain open and read of the floor would hang these cases.
  auto fifo = [](TempGameFolder& f) {
    return mkfifo(f.Path("launcher.created").c_str(), 0644) == 0;
  };
  // Only root can give a file to another user, so without root this returns false and the case is
  // skipped.
  auto othersFile = [](TempGameFolder& f) {
    f.Write("launcher.created", "1\n");
    return geteuid() == 0 && lchown(f.Path("launcher.created").c_str(), 65534, 65534) == 0;
  };
#endif
  std::vector<Case> cases = {
      {"own file, held", own, true, true, ""},
      {"own file, not held", own, false, true, ""},
      {"second name, held", secondName, true, false, foreignHeld},
      {"second name, not held", secondName, false, true, foreignNotHeld},
      {"folder, held", folder, true, false, unreadable},
      {"folder, not held", folder, false, false, unreadable},
      {"link, held", link, true, false, foreignHeld},
      {"link, not held", link, false, true, foreignNotHeld},
#ifndef _WIN32
      {"FIFO, held", fifo, true, false, foreignHeld},
      {"FIFO, not held", fifo, false, true, foreignNotHeld},
      {"another user's file, held", othersFile, true, false, foreignHeld},
      {"another user's file, not held", othersFile, false, true, foreignNotHeld},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // This hides the lambda of the same name, which the table has already copied.
    TempGameFolder folder;
    if (!c.plant(folder)) continue;
    // symlink_status looks at the name itself and does not follow a link, so a link swapped for a
    // plain file would be noticed.
    const auto before = fs::symlink_status(folder.Path("launcher.created")).type();
    LogCapture log;
    EXPECT_EQ(AcceptListCreated(5, c.rightsHeld), c.accepted);
    EXPECT_EQ(log.Lines(), c.log.empty() ? std::vector<std::string>{}
                                         : std::vector<std::string>{c.log});
    // A refused list must leave the thing under the name as it was; an accepted one must leave a
    // readable file holding 5.
    if (!c.accepted) {
      EXPECT_EQ(fs::symlink_status(folder.Path("launcher.created")).type(), before);
    } else {
      EXPECT_EQ(folder.Read("launcher.created"), "5\n");
    }
    // Where a link led to this file, the rewrite must have replaced the link and not written
    // through it.
    if (folder.Exists("outside.txt")) {
      EXPECT_EQ(folder.Read("outside.txt"), "1\n");
    }
  }
}

}  // namespace
