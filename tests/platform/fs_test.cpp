// The file layer on real files in a temporary folder.
#include "platform/fs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <tuple>

#include "common/planted_links.h"
#include "common/temp_game_folder.h"
#include "core/process_values.h"
#include "platform/clock.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Runs the functions of plat against real files and compares what they report with what the disk
// holds. Tests reach one file by two routes: At gives the path form the layer takes, while
// folder_.Path gives the form std::filesystem takes, which sets up hard links, permissions and
// times independently of the layer. WriteAll and ReadAll go through plat::File, so a fault in
// opening, reading or writing shows up in many tests at once. Tests that need symbolic links, a
// second file system or root rights skip themselves where the system has none.
class FileLayer : public ::testing::Test {
 protected:
  // Joins the two strings without adding a separator, so GameFolder has to end with one already.
  // Deeper names are given with backslashes, as in sub\\missing, also on systems whose own
  // separator is another.
  std::u16string At(const std::u16string& name) const { return GameFolder + name; }

  // True when the open succeeds, the write succeeds and the written count equals the length asked
  // for, so a short write counts as a failure. The && chain stops at the first failure, so nothing
  // is written to a file that did not open. The caller's mode decides what becomes of an existing
  // file.
  bool WriteAll(const std::u16string& path, const std::string& bytes, plat::OpenMode mode) {
    plat::File file;
    size_t written = 0;
    return file.Open(path, mode) && file.Write(bytes.data(), bytes.size(), &written) &&
           written == bytes.size();
  }

  // Reads in small pieces until Read returns 0. Failures come back as marker texts instead of
  // stopping the test, so a failed EXPECT_EQ prints which step went wrong. With full reads the 13
  // bytes of "bytes to keep" arrive as 7, then 6, then 0.
  std::string ReadAll(const std::u16string& path) {
    plat::File file;
    if (!file.Open(path, plat::OpenMode::ReadSequential)) return "<cannot open>";
    std::string out;
    char buffer[7];  // small, so that several reads are needed
    for (;;) {
      // The result has three meanings: negative is a failure, 0 is the end of the file, and a
      // positive value is the number of bytes now in the buffer.
      int64_t got = file.Read(buffer, sizeof buffer);
      if (got < 0) return "<read failed>";
      if (got == 0) return out;
      // Appends by count, since the last piece is usually shorter than the buffer and bytes past
      // the count are left over from the read before.
      out.append(buffer, static_cast<size_t>(got));
    }
  }

  // Asks for an item of whatever kind, so folders count too, and so does a link whose target is
  // gone, because the query answers for the link itself. A query that fails for another reason
  // also reads as "not there".
  bool Exists(const std::u16string& path) {
    plat::FileAttributes attributes;
    return plat::QueryAttributes(path, &attributes);
  }

  // GoogleTest builds a new fixture object for each test, so no test sees the files of another.
  // GameFolder must name this same folder while a test runs, since At and folder_.Path are used
  // side by side for the same files.
  TempGameFolder folder_;
};

TEST_F(FileLayer, AttributesOfFileFolderAndMissingPath) {
  // Taken before the write, so that the file's time can be bracketed from both sides. The slack of
  // 50000000 units of 100 ns is 5 seconds, which leaves room for file systems that store coarser
  // times than the clock gives.
  const uint64_t before = plat::SystemTimeAsFileTime();
  ASSERT_TRUE(WriteAll(At(u"a.bin"), std::string(1234, 'x'), plat::OpenMode::WriteTruncate));
  ASSERT_TRUE(plat::CreateFolder(At(u"sub")));

  plat::FileAttributes file;
  ASSERT_TRUE(plat::QueryAttributes(At(u"a.bin"), &file));
  EXPECT_FALSE(file.directory);
  EXPECT_FALSE(file.readOnly);
  EXPECT_EQ(file.size, 1234u);
  // 100-ns units since 1601: within a few seconds of the clock's own file time.
  EXPECT_GT(file.lastWriteTime + 50000000ULL, before);
  EXPECT_LT(file.lastWriteTime, plat::SystemTimeAsFileTime() + 50000000ULL);

  plat::FileAttributes sub;
  ASSERT_TRUE(plat::QueryAttributes(At(u"sub"), &sub));
  EXPECT_TRUE(sub.directory);

  plat::FileAttributes missing;
  EXPECT_FALSE(plat::QueryAttributes(At(u"missing.bin"), &missing));
  // Here the parent is missing as well as the last name, which systems may report with a different
  // error; the query has to fail for both.
  EXPECT_FALSE(plat::QueryAttributes(At(u"sub\\missing\\deeper"), &missing));
}

// The query tells the names and the id of the item itself, as the open file
// does: two names of one file share both, another file or a file put in a
// name's place has an id of its own.
TEST_F(FileLayer, QueryTellsNamesAndIdAsTheOpenFileDoes) {
  ASSERT_TRUE(WriteAll(At(u"one.bin"), "1", plat::OpenMode::WriteTruncate));
  ASSERT_TRUE(WriteAll(At(u"other.bin"), "2", plat::OpenMode::WriteTruncate));
  // The second name is made by the standard library, not by the layer, so the expected link count
  // does not depend on the code under test.
  std::filesystem::create_hard_link(folder_.Path("one.bin"), folder_.Path("second.bin"));
  ASSERT_TRUE(plat::CreateFolder(At(u"sub")));
  plat::FileAttributes one, second, other, sub;
  ASSERT_TRUE(plat::QueryAttributes(At(u"one.bin"), &one));
  ASSERT_TRUE(plat::QueryAttributes(At(u"second.bin"), &second));
  ASSERT_TRUE(plat::QueryAttributes(At(u"other.bin"), &other));
  ASSERT_TRUE(plat::QueryAttributes(At(u"sub"), &sub));
  // The count belongs to the file and not to a name, so both names report 2 while the unrelated
  // file stays at 1.
  EXPECT_EQ(one.links, 2u);
  EXPECT_EQ(second.links, 2u);
  EXPECT_EQ(other.links, 1u);
  EXPECT_TRUE(sub.directory);
  // Rules out an index that was left at zero; without this the equality of the two names below
  // could hold for two unfilled values.
  EXPECT_NE(one.fileIndex, 0u);
  EXPECT_EQ(one.volume, second.volume);
  EXPECT_EQ(one.fileIndex, second.fileIndex);
  // An index tells files apart within one volume, so volume and index have to be compared
  // together. Both files lie in one folder, hence the same volume and different indexes.
  EXPECT_EQ(one.volume, other.volume);
  EXPECT_NE(one.fileIndex, other.fileIndex);

  plat::File file;
  plat::OpenFileFacts facts;
  // The facts come from the open handle and the attributes from the path. Code that checks a path
  // and then opens it can compare the two to learn whether it got the same file.
  ASSERT_TRUE(file.Open(At(u"one.bin"), plat::OpenMode::ReadShared));
  ASSERT_TRUE(file.Facts(&facts));
  EXPECT_EQ(facts.volume, one.volume);
  EXPECT_EQ(facts.fileIndex, one.fileIndex);
  EXPECT_EQ(facts.lastWriteTime, one.lastWriteTime);
  // The attributes were queried after the hard link was made, because adding a name can itself
  // move the change time; a query from before it might not match here.
  EXPECT_EQ(facts.changeTime, one.changeTime);
  // second.bin is still a name of the file that is open here, and the move below replaces that
  // name. Windows can refuse to replace a file that is held open, so the handle goes first.
  file.Close();

  // A file moved into a name's place brings its own id.
  ASSERT_TRUE(plat::MoveFileReplaceWriteThrough(At(u"other.bin"), At(u"second.bin")));
  // Both names are queried again because the move changed both: second.bin now stands for another
  // file, and one.bin lost its second name. The variable other still holds the id from before the
  // move.
  ASSERT_TRUE(plat::QueryAttributes(At(u"second.bin"), &second));
  ASSERT_TRUE(plat::QueryAttributes(At(u"one.bin"), &one));
  EXPECT_EQ(second.fileIndex, other.fileIndex);
  // Down from 2, since replacing second.bin took one name away from the file that one.bin still
  // names.
  EXPECT_EQ(one.links, 1u);
}

// RemoveLink takes the link itself, to a file or a folder, never its target,
// and refuses what is no link.
TEST_F(FileLayer, RemoveLinkTakesOnlyTheLink) {
  OutsideFolder outside;
  outside.Write("tree/kept.bin", "kept");
  outside.Write("file.bin", "file");
  // Both links are planted before anything is checked, and the test is skipped if either cannot be
  // made, as on a Windows account without the right to create symbolic links.
  if (!PlantLink(outside.Path("tree"), folder_.Path("to-folder")) ||
      !PlantLink(outside.Path("file.bin"), folder_.Path("to-file"))) {
    GTEST_SKIP() << "the system makes no symbolic links here";
  }
  ASSERT_TRUE(WriteAll(At(u"plain.bin"), "p", plat::OpenMode::WriteTruncate));
  ASSERT_TRUE(plat::CreateFolder(At(u"folder")));
  // Taken after the links are planted and before the first removal, so the comparison at the end
  // covers exactly the calls to RemoveLink.
  const auto before = outside.Snapshot();
  EXPECT_TRUE(plat::RemoveLink(At(u"to-folder")));
  EXPECT_TRUE(plat::RemoveLink(At(u"to-file")));
  EXPECT_FALSE(plat::RemoveLink(At(u"plain.bin")));
  // The folder is empty, so an ordinary folder removal would succeed on it. The refusal therefore
  // has to come from its not being a link.
  EXPECT_FALSE(plat::RemoveLink(At(u"folder")));
  EXPECT_FALSE(plat::RemoveLink(At(u"missing")));
  EXPECT_FALSE(Exists(At(u"to-folder")));
  EXPECT_FALSE(Exists(At(u"to-file")));
  EXPECT_TRUE(Exists(At(u"plain.bin")));
  EXPECT_TRUE(Exists(At(u"folder")));
  EXPECT_EQ(outside.Snapshot(), before);
}

// Sets a known moment through the standard library and expects the exact value back. From 1601 to
// 2020 there are 419 years with 101 leap days, so 153036 days; times 86400 seconds that is
// 13222310400 seconds, and times 10000000 units per second it is the number expected below.
TEST_F(FileLayer, LastWriteTimeIsInFileTimeUnits) {
  ASSERT_TRUE(WriteAll(At(u"t.bin"), "t", plat::OpenMode::WriteTruncate));
  // 2020-01-01 00:00:00 UTC is 132223104000000000 in 100-ns units since 1601.
  const auto moment = std::chrono::sys_days{std::chrono::year{2020} / 1 / 1};
  std::filesystem::last_write_time(
      folder_.Path("t.bin"),
      std::chrono::file_clock::from_sys(std::chrono::system_clock::time_point(moment)));
  plat::FileAttributes attributes;
  ASSERT_TRUE(plat::QueryAttributes(At(u"t.bin"), &attributes));
  EXPECT_EQ(attributes.lastWriteTime, 132223104000000000ULL);
}

TEST_F(FileLayer, ReadOnlyIsSeenAndClearedBySetNormalAttributes) {
  ASSERT_TRUE(WriteAll(At(u"ro.bin"), "r", plat::OpenMode::WriteTruncate));
  // Takes away the write bits of owner, group and others together and leaves the read bits alone.
  // The remove option subtracts the given bits; the default would replace all permissions with
  // them.
  std::filesystem::permissions(folder_.Path("ro.bin"), std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                   std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove);
  plat::FileAttributes attributes;
  ASSERT_TRUE(plat::QueryAttributes(At(u"ro.bin"), &attributes));
  EXPECT_TRUE(attributes.readOnly);

  ASSERT_TRUE(plat::SetNormalAttributes(At(u"ro.bin")));
  ASSERT_TRUE(plat::QueryAttributes(At(u"ro.bin"), &attributes));
  EXPECT_FALSE(attributes.readOnly);
  // The attribute alone could be reported wrongly, so a real write confirms that the file can be
  // changed again.
  EXPECT_TRUE(WriteAll(At(u"ro.bin"), "now writable", plat::OpenMode::WriteTruncate));
  EXPECT_FALSE(plat::SetNormalAttributes(At(u"missing.bin")));
}

TEST_F(FileLayer, SetReadOnlyAttributeMarksTheFileAndSetNormalTakesItOff) {
  ASSERT_TRUE(WriteAll(At(u"cfg.txt"), "kept", plat::OpenMode::WriteTruncate));
  ASSERT_TRUE(plat::SetReadOnlyAttribute(At(u"cfg.txt")));
  ASSERT_TRUE(plat::SetReadOnlyAttribute(At(u"cfg.txt")));  // already read-only
  plat::FileAttributes attributes;
  ASSERT_TRUE(plat::QueryAttributes(At(u"cfg.txt"), &attributes));
  EXPECT_TRUE(attributes.readOnly);
  // Marking the file must not touch its bytes, and a read-only file still opens for reading.
  EXPECT_EQ(ReadAll(At(u"cfg.txt")), "kept");
  ASSERT_TRUE(plat::SetNormalAttributes(At(u"cfg.txt")));
  ASSERT_TRUE(plat::QueryAttributes(At(u"cfg.txt"), &attributes));
  EXPECT_FALSE(attributes.readOnly);
  EXPECT_FALSE(plat::SetReadOnlyAttribute(At(u"missing.txt")));
}

TEST_F(FileLayer, FlushPutsAFileOrTheWholeVolumeOnTheDisk) {
  ASSERT_TRUE(WriteAll(At(u"f.bin"), "bytes to keep", plat::OpenMode::WriteTruncate));
  EXPECT_TRUE(plat::FlushFile(At(u"f.bin")));
  EXPECT_EQ(ReadAll(At(u"f.bin")), "bytes to keep");
  EXPECT_FALSE(plat::FlushFile(At(u"missing.bin")));
  ASSERT_TRUE(plat::CreateFolder(At(u"sub")));
  // FlushFile is for files; a folder is refused even though it exists.
  EXPECT_FALSE(plat::FlushFile(At(u"sub")));
  // The volume flush needs rights the system may not grant (Windows: an
  // administrator; Wine opens no volume): it may only fail, never harm.
  bool volume = plat::FlushVolume(GameFolder);
#ifndef _WIN32
  EXPECT_TRUE(volume);
#else
  (void)volume;
#endif
  EXPECT_EQ(ReadAll(At(u"f.bin")), "bytes to keep");
}

// Checks which system error codes count as "held by someone else". The tables differ by platform:
// access denied counts as held on Windows, while EACCES does not elsewhere. Code 0, meaning no
// error, is not held on either.
TEST_F(FileLayer, HeldErrorsAreSharingLockAndAccessErrors) {
  struct Case {
    uint32_t code;
    bool held;
  } cases[] = {
#ifdef _WIN32
      {32, true},     // ERROR_SHARING_VIOLATION
      {33, true},     // ERROR_LOCK_VIOLATION
      {5, true},      // ERROR_ACCESS_DENIED
      {1224, true},   // ERROR_USER_MAPPED_FILE
      {2, false},     // ERROR_FILE_NOT_FOUND
      {3, false},     // ERROR_PATH_NOT_FOUND
      {80, false},    // ERROR_FILE_EXISTS
      {112, false},   // ERROR_DISK_FULL
#else
      {EBUSY, true},   {ETXTBSY, true}, {EACCES, false}, {ENOENT, false},
      {EEXIST, false}, {ENOSPC, false},
#endif
      {0, false},
  };
  // The code is streamed into the message because the rows have no names; otherwise a failure
  // would not tell which one it was.
  for (const Case& c : cases) EXPECT_EQ(plat::IsHeldError(c.code), c.held) << c.code;
}

TEST_F(FileLayer, WriteTruncateEmptiesAndAppendCreateAppends) {
  ASSERT_TRUE(WriteAll(At(u"f.txt"), "first long content", plat::OpenMode::WriteTruncate));
  // The second text is shorter than the first on purpose. If the old content were overwritten but
  // not cut off, the file would read "newst long content".
  ASSERT_TRUE(WriteAll(At(u"f.txt"), "new", plat::OpenMode::WriteTruncate));
  EXPECT_EQ(ReadAll(At(u"f.txt")), "new");

  ASSERT_TRUE(WriteAll(At(u"f.txt"), "+more", plat::OpenMode::AppendCreate));
  EXPECT_EQ(ReadAll(At(u"f.txt")), "new+more");

  // The same mode on a name that does not exist has to create the file, so a caller need not check
  // beforehand.
  ASSERT_TRUE(WriteAll(At(u"created.txt"), "fresh", plat::OpenMode::AppendCreate));
  EXPECT_EQ(ReadAll(At(u"created.txt")), "fresh");
}

TEST_F(FileLayer, OpenFailsForMissingFilesFoldersAndZeroUnits) {
  ASSERT_TRUE(plat::CreateFolder(At(u"sub")));
  // This file gives the zero-unit case its meaning: if the path were cut at the zero, the open
  // would find x and succeed. Without it the open would fail for lack of a file and prove nothing.
  // The length 6 is passed with that literal because a string built from it without a length would
  // stop at the zero.
  ASSERT_TRUE(WriteAll(At(u"x"), "x", plat::OpenMode::WriteTruncate));
  struct Case {
    std::u16string path;
    plat::OpenMode mode;
  } cases[] = {
      {At(u"missing.bin"), plat::OpenMode::ReadSequential},
      {At(u"missing.bin"), plat::OpenMode::ReadShared},
      {At(u"sub"), plat::OpenMode::ReadSequential},
      {At(u"sub"), plat::OpenMode::WriteTruncate},
      {At(u"nofolder\\new.bin"), plat::OpenMode::AppendCreate},
      // A zero unit would cut the path short at "x" on the way to the system.
      {At(std::u16string(u"x\0.bin", 6)), plat::OpenMode::ReadShared},
  };
  for (const Case& c : cases) {
    plat::File file;
    EXPECT_FALSE(file.Open(c.path, c.mode)) << static_cast<int>(c.mode);
    EXPECT_FALSE(file.IsOpen());
    char byte;
    // Reading from a File that did not open gives -1, the failure value, and not 0, which a caller
    // would take for an empty file.
    EXPECT_EQ(file.Read(&byte, 1), -1);
  }
  EXPECT_FALSE(Exists(At(u"missing.bin")));
}

TEST_F(FileLayer, StreamAppendsAndOthersMayReadMeanwhile) {
  std::FILE* log = plat::OpenStream(At(u"launcher.log"), "ab");
  ASSERT_NE(log, nullptr);
  std::fputs("one\n", log);
  // Without the flush the text could still sit in the stream's own buffer, and the read below,
  // made while the log is open, would find an empty file.
  std::fflush(log);
  EXPECT_EQ(ReadAll(At(u"launcher.log")), "one\n");
  std::fclose(log);

  // Opened a second time to show that "ab" continues after the existing text. A truncating open
  // would leave "two" alone.
  log = plat::OpenStream(At(u"launcher.log"), "ab");
  ASSERT_NE(log, nullptr);
  std::fputs("two\n", log);  // "b": no carriage return is added
  std::fclose(log);
  EXPECT_EQ(ReadAll(At(u"launcher.log")), "one\ntwo\n");

  EXPECT_EQ(plat::OpenStream(At(u"missing\\launcher.log"), "ab"), nullptr);
}

TEST_F(FileLayer, DeleteRemovesFilesOnly) {
  ASSERT_TRUE(WriteAll(At(u"d.bin"), "d", plat::OpenMode::WriteTruncate));
  ASSERT_TRUE(plat::CreateFolder(At(u"folder")));
  EXPECT_TRUE(plat::DeleteFile(At(u"d.bin")));
  EXPECT_FALSE(Exists(At(u"d.bin")));
  // Deleting a name that is already gone is reported as a failure, so callers that do not care
  // have to ignore the result themselves.
  EXPECT_FALSE(plat::DeleteFile(At(u"d.bin")));
  // The folder is empty, so it is refused for its kind and not for its contents.
  EXPECT_FALSE(plat::DeleteFile(At(u"folder")));
  EXPECT_TRUE(Exists(At(u"folder")));
}

TEST_F(FileLayer, CreateFolderRefusesAnExistingOne) {
  EXPECT_TRUE(plat::CreateFolder(At(u"new")));
  EXPECT_FALSE(plat::CreateFolder(At(u"new")));
  // One level is made per call; a missing parent is a failure and is not created along the way.
  EXPECT_FALSE(plat::CreateFolder(At(u"no\\parent")));
}

// Runs the three moves with and without a file in the target's place. MoveFileReplaceWriteThrough
// replaces it, while MoveFileAllowCopy and RenameFile refuse and must leave both files as they
// were.
TEST_F(FileLayer, MovesReplaceOrRefuseAsNamed) {
  struct Case {
    const char* name;
    bool (*move)(const std::u16string&, const std::u16string&);
    bool targetExists;
    bool moved;
  } cases[] = {
      {"replace onto a file", plat::MoveFileReplaceWriteThrough, true, true},
      {"replace onto nothing", plat::MoveFileReplaceWriteThrough, false, true},
      {"allow copy onto a file", plat::MoveFileAllowCopy, true, false},
      {"allow copy onto nothing", plat::MoveFileAllowCopy, false, true},
      {"rename onto a file", plat::RenameFile, true, false},
      {"rename onto nothing", plat::RenameFile, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the round before left behind, so that a row with targetExists false really
    // starts without a target. The result is ignored because in some rounds there is nothing to
    // delete.
    plat::DeleteFile(At(u"to"));
    ASSERT_TRUE(WriteAll(At(u"from"), "source", plat::OpenMode::WriteTruncate));
    if (c.targetExists) {
      ASSERT_TRUE(WriteAll(At(u"to"), "target", plat::OpenMode::WriteTruncate));
    }

    EXPECT_EQ(c.move(At(u"from"), At(u"to")), c.moved);
    if (c.moved) {
      EXPECT_FALSE(Exists(At(u"from")));
      EXPECT_EQ(ReadAll(At(u"to")), "source");
    } else {
      // A refused move must lose neither side: the source keeps its name and content, and the
      // target is not truncated.
      EXPECT_EQ(ReadAll(At(u"from")), "source");
      EXPECT_EQ(ReadAll(At(u"to")), "target");
    }
  }
}

TEST_F(FileLayer, MovesTakeFoldersAlong) {
  ASSERT_TRUE(plat::CreateFolder(At(u"dir")));
  ASSERT_TRUE(WriteAll(At(u"dir\\inner.bin"), "in", plat::OpenMode::WriteTruncate));
  ASSERT_TRUE(plat::CreateFolder(At(u"busy")));
  // The target folder is empty, and a plain POSIX rename would replace it. The layer has to refuse
  // any existing target here, and the same folder serves again below.
  EXPECT_FALSE(plat::MoveFileAllowCopy(At(u"dir"), At(u"busy")));
  EXPECT_TRUE(plat::MoveFileAllowCopy(At(u"dir"), At(u"moved")));
  EXPECT_EQ(ReadAll(At(u"moved\\inner.bin")), "in");
  // A file never replaces a folder.
  ASSERT_TRUE(WriteAll(At(u"file"), "f", plat::OpenMode::WriteTruncate));
  EXPECT_FALSE(plat::MoveFileReplaceWriteThrough(At(u"file"), At(u"busy")));
  EXPECT_EQ(ReadAll(At(u"file")), "f");
}

TEST_F(FileLayer, CopyReplacesAndKeepsTheLastWriteTime) {
  ASSERT_TRUE(WriteAll(At(u"src"), "copied bytes", plat::OpenMode::WriteTruncate));
  // The old content has 22 bytes and the new 12, so a copy that did not cut the target to length
  // would leave a visible tail.
  ASSERT_TRUE(WriteAll(At(u"dst"), "old and longer content", plat::OpenMode::WriteTruncate));
  // Moves the source's time two days back. A copy that simply got the current time would then miss
  // by far, instead of matching by chance.
  folder_.SetAge("src", std::chrono::hours(48));
  ASSERT_TRUE(plat::CopyFileReplace(At(u"src"), At(u"dst")));
  EXPECT_EQ(ReadAll(At(u"dst")), "copied bytes");
  plat::FileAttributes source, copy;
  ASSERT_TRUE(plat::QueryAttributes(At(u"src"), &source));
  ASSERT_TRUE(plat::QueryAttributes(At(u"dst"), &copy));
  // Divides by the 10000000 units in a second to compare whole seconds, because the finer part
  // need not survive a copy.
  EXPECT_EQ(copy.lastWriteTime / 10000000, source.lastWriteTime / 10000000);
  EXPECT_FALSE(plat::CopyFileReplace(At(u"missing"), At(u"dst")));
  // The failed copy must not have emptied the target before finding out that the source is
  // missing.
  EXPECT_EQ(ReadAll(At(u"dst")), "copied bytes");
}

TEST_F(FileLayer, ListingNamesEveryEntryWithItsKind) {
  ASSERT_TRUE(WriteAll(At(u"plain.txt"), "p", plat::OpenMode::WriteTruncate));
  ASSERT_TRUE(WriteAll(At(u"\u00e4\u03a9\u0416.bin"), "u", plat::OpenMode::WriteTruncate));
  ASSERT_TRUE(plat::CreateFolder(At(u"data")));

  std::vector<plat::DirEntry> entries;
  ASSERT_TRUE(plat::ListFolder(GameFolder, &entries));
  std::vector<std::pair<std::u16string, bool>> seen;
  for (const plat::DirEntry& e : entries) {
    // A listing may hold the entries for the folder itself and its parent, so they are skipped
    // instead of being expected or forbidden.
    if (e.name != u"." && e.name != u"..") seen.emplace_back(e.name, e.directory);
  }
  std::sort(seen.begin(), seen.end());
  std::vector<std::pair<std::u16string, bool>> expected = {
      {u"data", true}, {u"plain.txt", false}, {u"\u00e4\u03a9\u0416.bin", false}};
  EXPECT_EQ(seen, expected);

  // Passes the vector that still holds the entries of the first listing. The check below would
  // find those names, so it also shows that a listing replaces what was there before.
  ASSERT_TRUE(plat::ListFolder(At(u"data\\"), &entries));
  EXPECT_TRUE(std::none_of(entries.begin(), entries.end(), [](const plat::DirEntry& e) {
    return e.name != u"." && e.name != u"..";
  }));
  EXPECT_FALSE(plat::ListFolder(At(u"missing\\"), &entries));
}

// Links in the game folder to a file and a folder outside it, and one to
// nothing: each is reported as a link, never as what it points to.
TEST_F(FileLayer, LinksAreReportedAsLinksNotTheirTargets) {
  OutsideFolder outside;
  outside.Write("victim.txt", "outside bytes");
  outside.Write("dir/inner.txt", "inner");
  // Nothing is ever written under the name "gone", which makes the third link point to nothing.
  if (!PlantLink(outside.Path("victim.txt"), folder_.Path("file-link")) ||
      !PlantLink(outside.Path("dir"), folder_.Path("folder-link")) ||
      !PlantLink(outside.Path("gone"), folder_.Path("dangling"))) {
    GTEST_SKIP() << "the system makes no symbolic links here";
  }
  ASSERT_TRUE(WriteAll(At(u"plain.bin"), "p", plat::OpenMode::WriteTruncate));
  for (const char16_t* name : {u"file-link", u"folder-link", u"dangling"}) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(name[0]));
    plat::FileAttributes attributes;
    ASSERT_TRUE(plat::QueryAttributes(At(name), &attributes));
    EXPECT_TRUE(attributes.link);
    // Holds for the link to a folder too, so code that descends wherever directory is set does not
    // walk out of the game folder through it.
    EXPECT_FALSE(attributes.directory);
  }
  plat::FileAttributes plain;
  ASSERT_TRUE(plat::QueryAttributes(At(u"plain.bin"), &plain));
  EXPECT_FALSE(plain.link);

  std::vector<plat::DirEntry> entries;
  ASSERT_TRUE(plat::ListFolder(GameFolder, &entries));
  std::vector<std::tuple<std::u16string, bool, bool>> seen;
  for (const plat::DirEntry& e : entries) {
    if (e.name != u"." && e.name != u"..") seen.emplace_back(e.name, e.directory, e.link);
  }
  std::sort(seen.begin(), seen.end());
  std::vector<std::tuple<std::u16string, bool, bool>> expected = {
      {u"dangling", false, true},
      {u"file-link", false, true},
      {u"folder-link", false, true},
      {u"plain.bin", false, false}};
  EXPECT_EQ(seen, expected);
}

// Every way the layer writes, on a name that is a link to a file outside:
// the write is refused or replaces the link itself, and the target and its
// rights stay exactly as they were.
TEST_F(FileLayer, NothingIsWrittenThroughALinkAtTheEndOfAPath) {
  // Each row is one way to write, held as a plain function pointer; the lambdas convert to it
  // because they capture nothing. succeeds is the result expected from the call, and linkStays
  // tells whether the name is still a link afterwards. Two rows succeed, and both act on the name
  // itself: delete removes it, and the replacing move puts the source there.
  struct Case {
    const char* name;
    bool (*write)(const std::u16string& link, const std::u16string& source);
    bool succeeds;
    bool linkStays;
  } cases[] = {
      {"append",
       [](const std::u16string& link, const std::u16string&) {
         plat::File file;
         return file.Open(link, plat::OpenMode::AppendCreate);
       },
       false, true},
      {"truncate",
       [](const std::u16string& link, const std::u16string&) {
         plat::File file;
         return file.Open(link, plat::OpenMode::WriteTruncate);
       },
       false, true},
      {"in place",
       [](const std::u16string& link, const std::u16string&) {
         plat::File file;
         return file.Open(link, plat::OpenMode::WriteExisting);
       },
       false, true},
      {"stream wb",
       [](const std::u16string& link, const std::u16string&) {
         std::FILE* f = plat::OpenStream(link, "wb");
         // A stream that did open is closed before the result is returned, so that a failing row
         // leaves nothing open for the checks that follow.
         if (f) std::fclose(f);
         return f != nullptr;
       },
       false, true},
      {"stream ab",
       [](const std::u16string& link, const std::u16string&) {
         std::FILE* f = plat::OpenStream(link, "ab");
         if (f) std::fclose(f);
         return f != nullptr;
       },
       false, true},
      {"copy onto", [](const std::u16string& link,
                       const std::u16string& source) { return plat::CopyFileReplace(source, link); },
       false, true},
      {"normal attributes",
       [](const std::u16string& link, const std::u16string&) {
         return plat::SetNormalAttributes(link);
       },
       false, true},
      {"delete", [](const std::u16string& link, const std::u16string&) { return plat::DeleteFile(link); },
       true, false},
      {"replace onto",
       [](const std::u16string& link, const std::u16string& source) {
         return plat::MoveFileReplaceWriteThrough(source, link);
       },
       true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OutsideFolder outside;
    outside.Write("victim.txt", "outside bytes");
    // The target is left with the owner's read right alone, so a SetNormalAttributes that followed
    // the link would have something to change there.
    std::filesystem::permissions(outside.Path("victim.txt"), std::filesystem::perms::owner_read,
                                 std::filesystem::perm_options::replace);
    std::error_code ignored;
    // Removes what the row before left under this name; std::filesystem::remove takes a link and
    // not its target. The error overload keeps the first round, where nothing exists yet, from
    // throwing.
    std::filesystem::remove(folder_.Path("link"), ignored);
    if (!PlantLink(outside.Path("victim.txt"), folder_.Path("link"))) {
      GTEST_SKIP() << "the system makes no symbolic links here";
    }
    // Written anew in each round, because the replacing move takes the source away.
    ASSERT_TRUE(WriteAll(At(u"source"), "game bytes", plat::OpenMode::WriteTruncate));
    const auto before = outside.Snapshot();

    EXPECT_EQ(c.write(At(u"link"), At(u"source")), c.succeeds);
    EXPECT_EQ(outside.Snapshot(), before);
    plat::FileAttributes attributes;
    const bool present = plat::QueryAttributes(At(u"link"), &attributes);
    // One comparison covers three outcomes: a link that stayed gives true, while a deleted name
    // and a name now held by a plain file both give false.
    EXPECT_EQ(present && attributes.link, c.linkStays);
    // Gives the target its rights back before the outside folder's scope ends, since Windows does
    // not delete a read-only file.
    std::filesystem::permissions(outside.Path("victim.txt"), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
  }
}

#ifndef _WIN32
// A second file system (tmpfs) lets the move copy across; Windows' own
// cross-volume copy is the system's.
TEST_F(FileLayer, MoveAcrossFileSystemsCopiesAndNeverReplaces) {
  std::error_code error;
  const std::filesystem::path other = "/dev/shm";
  if (!std::filesystem::is_directory(other, error)) GTEST_SKIP() << "no /dev/shm";
  struct stat here {}, there {};
  ::stat(folder_.Path("").c_str(), &here);
  ::stat(other.c_str(), &there);
  // On one file system a rename is enough and the copying path would not run, so the test would
  // pass without having tested it.
  if (here.st_dev == there.st_dev) GTEST_SKIP() << "/dev/shm is on the same file system";

  // The process id keeps test runs going on at the same time from sharing a folder.
  const std::filesystem::path remote = other / ("vorand-move-" + std::to_string(::getpid()));
  std::filesystem::create_directory(remote);
  const std::u16string remoteFolder = TempGameFolder::ToGamePath(remote) + u"\\";

  ASSERT_TRUE(WriteAll(At(u"far.bin"), "travels", plat::OpenMode::WriteTruncate));
  // With the time set a day back, the equality below can only come from the copy carrying the time
  // along.
  folder_.SetAge("far.bin", std::chrono::hours(24));
  plat::FileAttributes before, after;
  ASSERT_TRUE(plat::QueryAttributes(At(u"far.bin"), &before));

  ASSERT_TRUE(plat::MoveFileAllowCopy(At(u"far.bin"), remoteFolder + u"far.bin"));
  EXPECT_FALSE(Exists(At(u"far.bin")));
  EXPECT_EQ(ReadAll(remoteFolder + u"far.bin"), "travels");
  ASSERT_TRUE(plat::QueryAttributes(remoteFolder + u"far.bin", &after));
  EXPECT_EQ(after.lastWriteTime / 10000000, before.lastWriteTime / 10000000);

  ASSERT_TRUE(WriteAll(At(u"far.bin"), "second", plat::OpenMode::WriteTruncate));
  // The target now exists, so the move has to refuse across file systems just as it does within
  // one, leaving both files whole.
  EXPECT_FALSE(plat::MoveFileAllowCopy(At(u"far.bin"), remoteFolder + u"far.bin"));
  EXPECT_EQ(ReadAll(At(u"far.bin")), "second");
  EXPECT_EQ(ReadAll(remoteFolder + u"far.bin"), "travels");
  // Replacing moves do not cross file systems.
  EXPECT_FALSE(plat::MoveFileReplaceWriteThrough(At(u"far.bin"), remoteFolder + u"far.bin"));
  // This folder lies outside the temporary game folder, so the test clears it itself. Passing
  // error keeps a failed cleanup from throwing.
  std::filesystem::remove_all(remote, error);
}
#endif

#ifdef _WIN32
// The character device NUL is no link and no file with other names: the two
// writing modes and a writing stream open it as ever, and a read never does.
TEST_F(FileLayer, TheNulDeviceOpensForWritingOnly) {
  for (plat::OpenMode mode : {plat::OpenMode::AppendCreate, plat::OpenMode::WriteTruncate}) {
    // WriteAll also compares the count, so the device must report all four bytes as written.
    EXPECT_TRUE(WriteAll(u"NUL", "gone", mode)) << static_cast<int>(mode);
  }
  std::FILE* stream = plat::OpenStream(u"NUL", "wb");
  EXPECT_NE(stream, nullptr);
  if (stream) std::fclose(stream);
  plat::File file;
  EXPECT_FALSE(file.Open(u"NUL", plat::OpenMode::ReadShared));
}
#endif

#ifdef _WIN32
// Each open mode's sharing decides which second open may succeed.
TEST_F(FileLayer, ShareModesOfEachOpenMode) {
  ASSERT_TRUE(WriteAll(At(u"s.bin"), "shared", plat::OpenMode::WriteTruncate));
  using M = plat::OpenMode;
  struct Case {
    M first, second;
    bool secondOpens;
  } cases[] = {
      {M::ReadSequential, M::WriteTruncate, true},   // readers share writing
      {M::ReadSequential, M::ReadShared, true},
      {M::ReadShared, M::ReadSequential, true},
      {M::ReadShared, M::AppendCreate, false},       // shares reading only
      {M::AppendCreate, M::ReadSequential, true},    // others may read the growing file
      {M::AppendCreate, M::ReadShared, false},       // ...but not deny its writer
      {M::AppendCreate, M::AppendCreate, false},
      {M::WriteTruncate, M::ReadSequential, true},
      {M::WriteTruncate, M::WriteTruncate, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.first) << " then "
                                    << static_cast<int>(c.second));
    // Both are declared inside the loop, so that handles from one row do not decide the outcome of
    // the next.
    plat::File first, second;
    ASSERT_TRUE(first.Open(At(u"s.bin"), c.first));
    EXPECT_EQ(second.Open(At(u"s.bin"), c.second), c.secondOpens);
  }
  // A sequential reader lets the file be deleted meanwhile.
  plat::File reader;
  ASSERT_TRUE(reader.Open(At(u"s.bin"), M::ReadSequential));
  // The reader is still open at this point; the deletion depends on its having been opened with
  // delete sharing.
  EXPECT_TRUE(plat::DeleteFile(At(u"s.bin")));
}
#endif

}  // namespace

namespace {

// Reuses the fixture's folder and helpers under a second suite name, for tests about whose file it
// is and how many names it has.
class OwnFiles : public FileLayer {};

TEST_F(OwnFiles, ANewFileIsTheLaunchersOwnAndCreateNewTakesNoExistingName) {
  ASSERT_TRUE(WriteAll(At(u"made.bin"), "12345", plat::OpenMode::CreateNew));
  plat::File file;
  plat::OpenFileFacts facts;
  ASSERT_TRUE(file.Open(At(u"made.bin"), plat::OpenMode::ReadShared));
  ASSERT_TRUE(file.Facts(&facts));
  EXPECT_TRUE(facts.plainFile);
  EXPECT_EQ(facts.links, 1u);
  EXPECT_TRUE(facts.administratorsOwn);
  EXPECT_EQ(facts.size, 5u);
  file.Close();

  // The failed open must leave the existing file alone, which the read below confirms. The "x" in
  // the stream modes asks for the same exclusive creation.
  EXPECT_FALSE(WriteAll(At(u"made.bin"), "again", plat::OpenMode::CreateNew));
  EXPECT_EQ(plat::OpenStream(At(u"made.bin"), "wbx"), nullptr);
  EXPECT_EQ(ReadAll(At(u"made.bin")), "12345");
  std::FILE* stream = plat::OpenStream(At(u"fresh.log"), "abx");
  ASSERT_NE(stream, nullptr);
  // The stream form has to give the same answers as File::Facts; facts still holds the values of
  // made.bin, so the call must fill it afresh.
  ASSERT_TRUE(plat::StreamFacts(stream, &facts));
  EXPECT_TRUE(facts.plainFile && facts.links == 1 && facts.administratorsOwn);
  std::fclose(stream);
}

TEST_F(OwnFiles, NothingIsWrittenThroughAHardLink) {
  ASSERT_TRUE(WriteAll(At(u"outside.bin"), "outside", plat::OpenMode::WriteTruncate));
  // A hard link cannot be told from the first name by its kind, as a symbolic link can; the link
  // count of 2 is what gives it away. outside.bin stands for a file elsewhere that shares its
  // bytes with a name in the game folder.
  std::filesystem::create_hard_link(folder_.Path("outside.bin"), folder_.Path("linked.bin"));
  ASSERT_TRUE(WriteAll(At(u"locale_en.cfg"), "copied", plat::OpenMode::WriteTruncate));
  // The writes run while this table is being built, in the order of the rows, and the loop below
  // merely reports the results. CreateNew is refused already because the name exists.
  const struct {
    const char* name;
    bool written;
  } writes[] = {
      {"WriteTruncate", WriteAll(At(u"linked.bin"), "x", plat::OpenMode::WriteTruncate)},
      {"AppendCreate", WriteAll(At(u"linked.bin"), "x", plat::OpenMode::AppendCreate)},
      {"CreateNew", WriteAll(At(u"linked.bin"), "x", plat::OpenMode::CreateNew)},
      {"WriteExisting", WriteAll(At(u"linked.bin"), "x", plat::OpenMode::WriteExisting)},
      {"stream wb", plat::OpenStream(At(u"linked.bin"), "wb") != nullptr},
      {"stream ab", plat::OpenStream(At(u"linked.bin"), "ab") != nullptr},
      {"copy onto it", plat::CopyFileReplace(At(u"locale_en.cfg"), At(u"linked.bin"))},
  };
  for (const auto& write : writes) EXPECT_FALSE(write.written) << write.name;
  EXPECT_EQ(ReadAll(At(u"outside.bin")), "outside");

  plat::File file;
  plat::OpenFileFacts facts;
  // Reading through a hard link stays allowed; the caller learns of the other name from the link
  // count.
  ASSERT_TRUE(file.Open(At(u"linked.bin"), plat::OpenMode::ReadShared));
  ASSERT_TRUE(file.Facts(&facts));
  EXPECT_EQ(facts.links, 2u);
}

}  // namespace

#ifndef _WIN32
namespace {

// Opening a FIFO normally waits until the other end is opened too, and nobody opens it here. If
// the layer did open it in such a way, this test would hang instead of failing.
TEST_F(OwnFiles, AFifoIsNeverOpenedNorWaitedOn) {
  // Kept in a variable so that the pointer from c_str stays valid for the call below.
  const std::string fifo = folder_.Path("pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  plat::FileAttributes attributes;
  ASSERT_TRUE(plat::QueryAttributes(At(u"pipe"), &attributes));
  // special sets a FIFO apart from plain files, folders and links, so a caller can pass over it
  // without opening it.
  EXPECT_TRUE(attributes.special);
  EXPECT_FALSE(attributes.directory || attributes.link);
  for (plat::OpenMode mode : {plat::OpenMode::ReadSequential, plat::OpenMode::ReadShared,
                              plat::OpenMode::AppendCreate, plat::OpenMode::WriteTruncate,
                              plat::OpenMode::CreateNew}) {
    plat::File file;
    EXPECT_FALSE(file.Open(At(u"pipe"), mode)) << static_cast<int>(mode);
  }
  for (const char* mode : {"rb", "wb", "ab"}) EXPECT_EQ(plat::OpenStream(At(u"pipe"), mode), nullptr);
}

TEST_F(OwnFiles, AnotherUsersFileIsNotTheLaunchersOwn) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  ASSERT_TRUE(WriteAll(At(u"theirs.bin"), "planted", plat::OpenMode::WriteTruncate));
  // Giving a file away needs root, hence the skip above. The content and link count stay as the
  // layer made them, so the owner is what differs from a file of the launcher's own.
  ASSERT_EQ(::chown(folder_.Path("theirs.bin").c_str(), 65534, 65534), 0);
  plat::File file;
  plat::OpenFileFacts facts;
  // A foreign owner does not stop a read. The caller has to look at administratorsOwn in the
  // facts, because plainFile is true here as well.
  ASSERT_TRUE(file.Open(At(u"theirs.bin"), plat::OpenMode::ReadShared));
  ASSERT_TRUE(file.Facts(&facts));
  EXPECT_TRUE(facts.plainFile);
  EXPECT_FALSE(facts.administratorsOwn);
}

}  // namespace
#endif
