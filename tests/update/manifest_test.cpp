/*
 * Checks how a file list in JSON becomes a Manifest: which lists are refused whole, which entries
 * are dropped singly, and how members are read. Many tests build a body with FileItem and ListOf,
 * pass it to ReadManifest and look at the entries, the index by path key and the top-level values.
 * One also feeds its bodies to a ListStream in pieces and demands the verdict of a whole parse. A
 * few call the helpers for paths, digests and labels directly. A wrong format refuses the list,
 * while a bad entry or optional member costs only itself.
 */
#include "update/list/manifest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/process_values.h"
#include "core/status_board.h"
#include "update/list/manifest_stream.h"

namespace {

// 64 characters is the length of a SHA-256 in hexadecimal, so an item built with this is not
// dropped for its digest.
const std::string kDigest(64, 'a');

// The texts go in unescaped, so the caller escapes for JSON as well as for C++: four backslashes
// in the source are two in the body and one in the path. extra must begin with its own comma; as
// it comes last, a member repeated in it is the second of its name.
std::string FileItem(const std::string& path, const std::string& extra = "",
                     const std::string& digest = kDigest) {
  return "{\"path\":\"" + path + "\",\"size\":1,\"sha256\":\"" + digest + "\"" + extra + "}";
}

// top is followed by a comma, so it must hold at least one member. A caller that replaces it has
// to supply "format":1 itself, or the list is refused.
std::string ListOf(const std::vector<std::string>& items, const std::string& top = "\"format\":1") {
  std::string body = "{" + top + ",\"files\":[";
  for (size_t i = 0; i < items.size(); ++i) body += (i ? "," : "") + items[i];
  return body + "]}";
}

class ManifestTest : public ::testing::Test {
 protected:
  // LauncherKey gets its answer from this path, which is set outside the fixture object; setting
  // it before each test keeps the tests independent of their order.
  void SetUp() override { SetLauncherPath(u"C:\\Games\\Vorand\\VorandLauncher.exe"); }
};

// The format is cut to a whole number before it is compared: 1.5 becomes 1 and passes, 0.5 becomes
// 0 and fails. It must be a JSON number, so "1" and true are refused. Only white space may follow
// the closing brace.
TEST_F(ManifestTest, AcceptsOnlyFormatOneAfterTruncation) {
  struct Case {
    const char* body;
    bool accepted;
  } cases[] = {
      {R"({"format":1})", true},
      {R"({"format":1.0})", true},
      {R"({"format":1.5})", true},
      {R"({"format":2})", false},
      {R"({"format":0.5})", false},
      {R"({"format":"1"})", false},
      {R"({"format":true})", false},
      {R"({"files":[]})", false},
      {R"({"format":1} x)", false},
      {R"({"format":1,)", false},
      {"", false},
      {"{\"format\":1}\r\n\t ", true},
  };
  for (const Case& c : cases) {
    Manifest manifest;
    // A marker: a reader that reset the caller's manifest before it knew the verdict would wipe
    // it.
    manifest.build = "untouched";
    EXPECT_EQ(ReadManifest(c.body, &manifest), c.accepted) << c.body;
    if (!c.accepted) {
      EXPECT_EQ(manifest.build, "untouched") << c.body;
    }
  }
}

// The list is read member by member and its "files" element by element; it
// must take exactly the texts that a whole parse takes, and the first member
// of a name must count, as a lookup in the whole tree finds it.
TEST_F(ManifestTest, ReadsPieceByPieceWhatAWholeParseReads) {
  const std::string item = FileItem("a");
  auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  // 300 levels are more than the 256 allowed. The table puts them in "files" and under an unknown
  // member, since a member that is passed over must still be checked.
  const std::string deep = nested(300);
  struct Case {
    std::string body;
    size_t entries;  // when accepted
    const char* build;
  } cases[] = {
      {R"({"format":1,"files":[)" + item + "," + item + "]}", 2, ""},
      {R"({"files":[)" + item + R"(],"format":1})", 1, ""},
      {R"({"format":1,"files":[)" + item + R"(],"files":[)" + item + "," + item + "]}", 1, ""},
      {R"({"format":1,"files":7,"files":[)" + item + "]}", 0, ""},
      {R"({"format":1,"format":2,"build":"first","build":"second"})", 0, "first"},
      {R"({"format":2,"format":1})", 0, ""},
      {R"({"format":1,"other":[[1,2],{"x":[3]}],"files":[ ]})", 0, ""},
      {R"({"format":1,"files":[)" + item + ",]}", 0, ""},
      {R"({"format":1,"files":[)" + item + "}", 0, ""},
      {R"({"format":1,"files":[)" + item, 0, ""},
      {R"({"format":1,"files":[{"path":"a"})", 0, ""},
      {R"({"format":1,"files":[1,"x",null,[)" + item + "]]}", 0, ""},
      {R"({"format":1,"other":[1,}], "files":[]})", 0, ""},
      {R"({"format":1,"files":[)" + item + "]} x", 0, ""},
      {R"(  {"format":1,"files":[)" + item + "]}\n", 1, ""},
      {R"({"format":1,"files":[)" + deep + "]}", 0, ""},
      {R"({"format":1,"other":)" + deep + "}", 0, ""},
      // The object, the array and its elements: 256 levels in all are allowed.
      {R"({"format":1,"files":[)" + nested(254) + "]}", 0, ""},
      {R"({"format":1,"files":[)" + nested(255) + "]}", 0, ""},
      {R"({"format":1,"files":[]trueq})", 0, ""},
      {R"([{"format":1}])", 0, ""},
      // Brackets, quotes and escapes inside strings end nothing.
      {R"({"format":1,"build":"a}]\"b\u0022]}","files":[)" + FileItem("c}\\\"d") + "]}", 1,
       "a}]\"b\"]}"},
      {R"({"format":1,"files":[{"path":"\u00)", 0, ""},
      {R"({"format":1,"created":12)", 0, ""},
      {R"({"format":1,"created":12})", 0, ""},
      {R"({"format":1e0,"files":[]})", 0, ""},
  };
  for (const Case& c : cases) {
    JsonValue tree;
    // The verdict comes from a whole parse and not from the table, so both ways of reading are
    // held to JsonParse. Refused rows carry 0 and "" only as filler.
    const bool expected = JsonParse(c.body, tree) && tree.Member("format").kind == JsonKind::Number &&
                          tree.Member("format").AsInt64() == 1;
    Manifest manifest;
    ASSERT_EQ(ReadManifest(c.body, &manifest), expected) << c.body;
    if (expected) {
      EXPECT_EQ(manifest.entries.size(), c.entries) << c.body;
      EXPECT_EQ(manifest.build, c.build) << c.body;
    }
    // The body as it arrives from a server, in pieces of any size.
    for (size_t piece : {1, 2, 7, 64}) {
      // A stream carries its parse state from one Feed to the next, so each piece size needs a
      // fresh one. Size 1 splits every longer token and escape in the body.
      ListStream stream(0);
      for (size_t at = 0; at < c.body.size(); at += piece)
        stream.Feed(c.body.data() + at, std::min(piece, c.body.size() - at));
      Manifest streamed;
      // A body can turn out broken or cut short at its very end, so the verdict is asked for only
      // after the last piece.
      ASSERT_EQ(stream.Finish(&streamed), expected) << c.body << " in pieces of " << piece;
      if (expected) EXPECT_EQ(streamed.entries.size(), c.entries) << c.body;
      if (expected) EXPECT_EQ(streamed.build, c.build) << c.body;
    }
  }
}

TEST_F(ManifestTest, DropsUnacceptableEntriesAndKeepsTheRest) {
  struct Case {
    std::string item;
    bool kept;
  } cases[] = {
      {FileItem("data/map.bin"), true},
      {FileItem("My Game/\u00e9t\u00e9.txt"), true},
      {FileItem("a.b"), true},
      {FileItem(".hidden/x"), true},
      {FileItem("data\\\\sub/a.bin"), true},
      // Not plain: Windows would name another file (or a device), so the
      // launcher would download it and then sweep it, or fail at every run.
      {FileItem("data//a.bin"), false},
      {FileItem("data\\\\\\\\a.bin"), false},
      {FileItem("\\\\lead.bin"), false},
      {FileItem("data/./a.bin"), false},
      {FileItem("."), false},
      {FileItem("big.bin//"), false},
      {FileItem("data/"), false},
      {FileItem("dot./a.bin"), false},
      {FileItem("data/a.bin."), false},
      {FileItem("space /a.bin"), false},
      {FileItem("data/a.bin "), false},
      {FileItem(""), false},
      {FileItem("data/../x"), false},
      {FileItem("a..b"), false},
      {FileItem(".."), false},
      {FileItem("/abs"), false},
      {FileItem("C:x"), false},
      {FileItem("dir/a:b"), false},
      {FileItem("short.bin", "", std::string(63, 'a')), false},
      {FileItem("long.bin", "", std::string(65, 'a')), false},
      {R"({"size":1,"sha256":")" + kDigest + "\"}", false},
      {R"({"path":"nodigest.bin","size":1})", false},
      {R"({"path":7,"size":1,"sha256":")" + kDigest + "\"}", false},
      {"\"not an object\"", false},
  };
  std::vector<std::string> items;
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    items.push_back(c.item);
    if (c.kept) {
      // The item is read alone first to learn how its path is stored once the JSON escapes are
      // decoded. The path is copied into a std::string because this manifest ends with the block.
      Manifest one;
      ASSERT_TRUE(ReadManifest(ListOf({c.item}), &one)) << c.item;
      ASSERT_EQ(one.entries.size(), 1u) << c.item;
      expected.emplace_back(one.entries[0].path);
    }
  }
  // Now good and bad items share one list: a bad one must not take its neighbours along, and the
  // order must hold.
  Manifest manifest;
  ASSERT_TRUE(ReadManifest(ListOf(items), &manifest));
  std::vector<std::string> kept;
  for (const ManifestEntry& e : manifest.entries) kept.emplace_back(e.path);
  EXPECT_EQ(kept, expected);
  // The accepted paths all have different keys, so the index is as large as the entries; a dropped
  // item left in it would show here.
  EXPECT_EQ(manifest.index.size(), expected.size());
}

// No JSON lies between here, so "a\\\\b" is two backslashes with an empty part between them. Parts
// split at either slash must not be empty or end in a dot or blank; inner blanks and a leading dot
// are fine.
TEST_F(ManifestTest, AcceptablePathRules) {
  struct Case {
    const char* path;
    bool ok;
  } cases[] = {
      {"a", true}, {"a b/c", true}, {".a", true}, {"a.b.c", true}, {"\xC3\xA9", true},
      {"", false}, {"..", false}, {"x..", false}, {"/", false}, {"/x", false}, {":", false},
      {".", false}, {"\\x", false}, {"a\\", false}, {"a/./b", false}, {"a\\\\b", false},
      {"a /b", false}, {"a/b.", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsAcceptableListedPath(c.path), c.ok) << c.path;
}

// What counts in each part of the path is the text before its first dot, less trailing blanks:
// "PRN.tar.gz" gives PRN and "Con .log" gives Con. Windows also takes superscript digits, hence
// \xC2\xB9, a superscript one. The whole name must match, so com10 and xcon are ordinary files.
TEST_F(ManifestTest, DeviceNamesAreDroppedInAnyFolderCaseOrExtension) {
  struct Case {
    const char* path;
    bool device;
  } cases[] = {
      {"CON", true},          {"con.txt", true},        {"data/Nul.bin", true},
      {"aux/x.bin", true},    {"PRN.tar.gz", true},     {"com1", true},
      {"LPT9.dat", true},     {"Con .log", true},       {"com\xC2\xB9.txt", true},
      {"data\\\\lpt3\\\\a", true}, {"console.txt", false},   {"com0", false},
      {"com10", false},       {"lpt", false},           {"nul_file", false},
      {"xcon", false},        {"co.n", false},          {"data/prn1.bin", false},
  };
  for (const Case& c : cases) {
    Manifest manifest;
    ASSERT_TRUE(ReadManifest(ListOf({FileItem(c.path)}), &manifest)) << c.path;
    EXPECT_EQ(manifest.entries.empty(), c.device) << c.path;
  }
}

// A wrong size or seed does not drop the entry. A size given as text reads as 0, and seed is set
// only by the JSON value true, not by 1 or "true".
TEST_F(ManifestTest, ReadsFieldsLeniently) {
  Manifest manifest;
  ASSERT_TRUE(ReadManifest(ListOf({
      R"({"path":"a","size":3.9,"sha256":")" + kDigest + R"(","seed":true})",
      R"({"path":"b","size":-7,"sha256":")" + kDigest + R"(","seed":1})",
      R"({"path":"c","size":"12","sha256":")" + kDigest + R"(","seed":"true"})",
  }, R"("format":1,"build":"B 1","note":"n","created":1700000000.7,"clean":{"top":[".dll"]})"),
                           &manifest));
  ASSERT_EQ(manifest.entries.size(), 3u);
  EXPECT_EQ(manifest.entries[0].size, 3);
  EXPECT_TRUE(manifest.entries[0].seed);
  // A negative size is passed on as listed, unlike "compressed", where -5 reads as 0. Code that
  // uses size cannot take it to be zero or more.
  EXPECT_EQ(manifest.entries[1].size, -7);
  EXPECT_FALSE(manifest.entries[1].seed);
  EXPECT_EQ(manifest.entries[2].size, 0);
  EXPECT_FALSE(manifest.entries[2].seed);
  EXPECT_EQ(manifest.build, "B 1");
  EXPECT_EQ(manifest.note, "n");
  EXPECT_EQ(manifest.created, 1700000000);
  EXPECT_EQ(manifest.clean.Member("top").items.size(), 1u);
}

// A list from a publisher that writes chunk indexes reads, by the rules that
// launchers without delta updates follow, exactly as the same list without
// them: members the reader does not know are passed over.
TEST_F(ManifestTest, ChunksMemberIsReadOnlyAsAnIndexDigestAndChangesNothingElse) {
  // The index digest must be 64 lowercase hexadecimal characters: substr(1) leaves 63 and fails,
  // as do 64 capitals. The file's own sha256 is kept even in capitals.
  const std::string index(64, 'c');
  struct Case {
    std::string extra;
    std::string chunks;
  } cases[] = {
      {R"(,"chunks":")" + index + "\"", index},
      {R"(,"chunks":")" + index.substr(1) + "\"", ""},
      {R"(,"chunks":")" + std::string(64, 'C') + "\"", ""},
      {R"(,"chunks":7)", ""},
      {R"(,"chunks":{"a":[1]},"later":null)", ""},
  };
  Manifest plain;
  ASSERT_TRUE(ReadManifest(ListOf({FileItem("data/a.bin", R"(,"seed":true)")}), &plain));
  for (const Case& c : cases) {
    Manifest manifest;
    ASSERT_TRUE(ReadManifest(ListOf({FileItem("data/a.bin", R"(,"seed":true)" + c.extra)}),
                             &manifest)) << c.extra;
    ASSERT_EQ(manifest.entries.size(), 1u) << c.extra;
    const ManifestEntry& entry = manifest.entries[0];
    EXPECT_EQ(entry.path, plain.entries[0].path);
    EXPECT_EQ(entry.size, plain.entries[0].size);
    EXPECT_EQ(DigestHex(entry), DigestHex(plain.entries[0]));
    EXPECT_EQ(entry.seed, plain.entries[0].seed);
    EXPECT_EQ(ChunksHex(entry), c.chunks) << c.extra;
    EXPECT_EQ(manifest.index.size(), 1u);
  }
}

// Members a newer store lists (the compressed object, a pack) and members no
// launcher knows leave the entry as it would be without them.
TEST_F(ManifestTest, CompressedAndUnknownMembersChangeNothingElse) {
  // 0 stands for no compressed object, so a negative number or a text ends up the same as a
  // missing member.
  struct Case {
    std::string extra;
    int64_t compressed;
  } cases[] = {
      {R"(,"compressed":1234)", 1234},
      {R"(,"compressed":0)", 0},
      {R"(,"compressed":-5)", 0},
      {R"(,"compressed":"1234")", 0},
      {R"(,"compressed":12.9)", 12},
      {R"(,"pack":{"name":"p/0001","offset":17,"length":[1,2]},"compressed":9)", 9},
      {R"(,"pack":[0,0,1],"compressed":9)", 9},
      {R"(,"future":[{"a":null},true,"x"],"path":"other/b.bin","size":99)", 0},
  };
  Manifest plain;
  ASSERT_TRUE(ReadManifest(ListOf({FileItem("data/a.bin", R"(,"seed":true)")}), &plain));
  for (const Case& c : cases) {
    Manifest manifest;
    ASSERT_TRUE(ReadManifest(ListOf({FileItem("data/a.bin", R"(,"seed":true)" + c.extra)}),
                             &manifest)) << c.extra;
    ASSERT_EQ(manifest.entries.size(), 1u) << c.extra;
    const ManifestEntry& entry = manifest.entries[0];
    // A repeated member counts as first listed.
    EXPECT_EQ(entry.path, plain.entries[0].path) << c.extra;
    // The last case lists "size":99 after the 1 from FileItem, and 1 has to stay.
    EXPECT_EQ(entry.size, plain.entries[0].size) << c.extra;
    EXPECT_EQ(DigestHex(entry), DigestHex(plain.entries[0]));
    EXPECT_TRUE(entry.seed);
    EXPECT_EQ(entry.compressed, c.compressed) << c.extra;
  }
}

// "zoffsets" counts only beside a chunk index and a compressed object, and
// only as a lowercase hexadecimal digest.
TEST_F(ManifestTest, ChunkOffsetsCountBesideAChunkIndexAndACompressedObject) {
  // Offsets, chunk index and file digest use different letters, so a mix-up between them would
  // show.
  const std::string digest(64, 'e');
  const std::string chunks = R"(,"chunks":")" + std::string(64, 'c') + R"(")";
  const std::string offsets = R"(,"zoffsets":")" + digest + R"(")";
  struct Case {
    const char* name;
    std::string extra;
    bool listed;
  } cases[] = {
      {"beside both", chunks + R"(,"compressed":40)" + offsets, true},
      {"without a chunk index", R"(,"compressed":40)" + offsets, false},
      {"without a compressed object", chunks + offsets, false},
      {"not lowercase hex", chunks + R"(,"compressed":40,"zoffsets":")" + std::string(64, 'E') +
                                R"(")", false},
      {"not a text", chunks + R"(,"compressed":40,"zoffsets":12)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Manifest manifest;
    ASSERT_TRUE(ReadManifest(ListOf({FileItem("data/a.bin", c.extra)}), &manifest));
    ASSERT_EQ(manifest.entries.size(), 1u);
    EXPECT_EQ(ZOffsetsHex(manifest.entries[0]), c.listed ? digest : "");
  }
}

// "pack" names a member of a pack of the list's "packs" table; a member
// outside its pack, or of a pack the table does not hold, is read as no pack,
// whichever comes first in the body.
TEST_F(ManifestTest, PackMemberIsReadOnlyWhenItLiesInsideAListedPack) {
  // Pack 0 is usable and holds 100 bytes, pack 1 has a digest in capitals, and pack 2 is one byte
  // over 16 MiB (16 * 1024 * 1024 = 16777216).
  const std::string packs =
      R"("packs":[{"sha256":")" + std::string(64, 'b') + R"(","size":100},)"
      R"({"sha256":")" + std::string(64, 'B') + R"(","size":100},)"
      R"({"sha256":")" + std::string(64, 'c') + R"(","size":16777217}])";
  struct Case {
    const char* name;
    std::string member;
    // The list numbers packs from 0 and the entry from 1, which leaves 0 free for none: [0,10,20]
    // becomes pack 1, offset 10, length 20. A member must end inside its pack: 60 + 40 = 100 fits,
    // 61 + 40 = 101 does not.
    uint32_t pack, offset, length;  // pack 0: none
  } cases[] = {
      {"a member", "[0,10,20]", 1, 10, 20},
      {"the last bytes", "[0,60,40]", 1, 60, 40},
      {"past the end", "[0,61,40]", 0, 0, 0},
      {"empty member", "[0,0,0]", 0, 0, 0},
      {"negative offset", "[0,-1,5]", 0, 0, 0},
      {"a pack the table does not hold", "[3,0,5]", 0, 0, 0},
      {"a pack of an uppercase digest", "[1,0,5]", 0, 0, 0},
      {"a pack too large to hold", "[2,0,5]", 0, 0, 0},
      {"two numbers", "[0,5]", 0, 0, 0},
      {"text", R"(["0","1","2"])", 0, 0, 0},
      {"an object", R"({"sha256":"b","offset":0,"length":5})", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string item = FileItem("a.bin", R"(,"pack":)" + c.member);
    Manifest before, after;
    ASSERT_TRUE(ReadManifest(ListOf({item}, R"("format":1,)" + packs), &before));
    std::string packsLast = ListOf({item});
    // ListOf ends in "]}", so this puts the table after "files" but still inside the object. The
    // entry is then read before its pack is known, and the check has to wait for the table.
    packsLast.insert(packsLast.size() - 1, "," + packs);
    ASSERT_TRUE(ReadManifest(packsLast, &after));
    for (const Manifest* manifest : {&before, &after}) {
      ASSERT_EQ(manifest->entries.size(), 1u);
      // Refused packs keep their place; if they were left out, the numbers listed after them would
      // name the wrong pack.
      ASSERT_EQ(manifest->packs.size(), 3u);
      const ManifestEntry& entry = manifest->entries[0];
      EXPECT_EQ(entry.pack, c.pack);
      EXPECT_EQ(entry.packOffset, c.offset);
      EXPECT_EQ(entry.packLength, c.length);
    }
  }
  Manifest manifest;
  ASSERT_TRUE(ReadManifest(ListOf({FileItem("a.bin")}, R"("format":1,)" + packs), &manifest));
  EXPECT_EQ(PackHex(manifest.packs[0]), std::string(64, 'b'));
  EXPECT_EQ(manifest.packs[0].size, 100);
  EXPECT_EQ(manifest.packs[1].size, 0);  // kept in its place, holding nothing
  // Size 0 leaves no room for a member, which agrees with [1,0,5] and [2,0,5] being read as no
  // pack above.
  EXPECT_EQ(manifest.packs[2].size, 0);
}

// Unlike "format", these members may be missing or of a wrong type without refusing the list.
TEST_F(ManifestTest, MissingOrWrongTopLevelValuesGiveDefaults) {
  for (const char* body : {R"({"format":1})", R"({"format":1,"files":{},"build":5,"note":[],
                                                  "created":"9","clean":[1]})"}) {
    Manifest manifest;
    ASSERT_TRUE(ReadManifest(body, &manifest)) << body;
    EXPECT_TRUE(manifest.entries.empty());
    EXPECT_TRUE(manifest.index.empty());
    EXPECT_EQ(manifest.build, "");
    EXPECT_EQ(manifest.note, "");
    EXPECT_EQ(manifest.created, 0);
    // Looking up a member of an absent value or of an array gives Null instead of failing.
    EXPECT_EQ(manifest.clean.Member("top").kind, JsonKind::Null);
  }
}

// The two paths differ in case and slash but share one key. Both stay in entries, while a lookup
// gives the one listed last.
TEST_F(ManifestTest, SameKeyTwiceKeepsBothEntriesAndIndexesTheLater) {
  Manifest manifest;
  ASSERT_TRUE(ReadManifest(ListOf({
      FileItem("Data/Map.bin", "", std::string(64, '1')),
      FileItem("data\\\\map.bin", "", std::string(64, '2')),
  }), &manifest));
  ASSERT_EQ(manifest.entries.size(), 2u);
  ASSERT_EQ(manifest.index.size(), 1u);
  const ManifestEntry* entry = manifest.index.Find(u"data\\map.bin");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->path, "data\\map.bin");
  EXPECT_EQ(DigestHex(*entry), std::string(64, '2'));
  // The index leads to the element in entries itself, not to a copy, so what it returns lives no
  // longer than that element.
  EXPECT_EQ(entry, &manifest.entries[1]);
  EXPECT_EQ(manifest.index.Find(u"Data\\Map.bin"), nullptr);  // keys are compared exactly
}

TEST_F(ManifestTest, DigestsAreKeptAsListed) {
  const std::string lower = "0123456789abcdef" + std::string(48, 'e');
  const std::string upper = "0123456789ABCDEF" + std::string(48, 'E');
  const std::string odd = std::string(63, 'z') + "\xc3";  // 64 bytes, not even UTF-8
  Manifest manifest;
  ASSERT_TRUE(ReadManifest(ListOf({FileItem("l", "", lower), FileItem("u", "", upper),
                                   FileItem("o", "", "zzz" + std::string(60, 'z') + "\\u00c3")}),
                           &manifest));
  ASSERT_EQ(manifest.entries.size(), 2u);  // the escaped digest is 65 bytes: dropped
  // Added past the JSON reader, because no escape yields a lone \xc3 byte; it becomes entry 2.
  AppendEntry(manifest, "o", 1, odd, false);
  struct Case {
    size_t entry;
    std::string listed;
  } cases[] = {{0, lower}, {1, upper}, {2, odd}};
  for (const Case& c : cases) {
    const ManifestEntry& entry = manifest.entries[c.entry];
    EXPECT_EQ(DigestHex(entry), c.listed);
    EXPECT_TRUE(DigestMatches(entry, c.listed));
    EXPECT_FALSE(DigestMatches(entry, ""));
    // A comparison that stopped at the shorter text would accept these 63 characters, and the
    // empty text above.
    EXPECT_FALSE(DigestMatches(entry, c.listed.substr(0, 63)));
  }
  // An uppercase listed digest never equals the computed lowercase one.
  EXPECT_FALSE(DigestMatches(manifest.entries[1], lower));
  EXPECT_FALSE(DigestMatches(manifest.entries[0], upper));
}

TEST_F(ManifestTest, PathKeysAreRelativeLoweredWithBackslashes) {
  EXPECT_EQ(PathKey("data/Pack/A.bin"), u"data\\pack\\a.bin");
  EXPECT_EQ(PathKey("data\\Pack/A.BIN"), u"data\\pack\\a.bin");
  EXPECT_EQ(PathKey("\xC3\x89t\xC3\xA9.txt"), u"\u00e9t\u00e9.txt");
  // The folder set in SetUp is gone and the name is lowered, so this can be compared directly with
  // a PathKey.
  EXPECT_EQ(LauncherKey(), u"vorandlauncher.exe");
}

// Two blanks and the note are added only when there is a note. An empty build still gets the
// blanks, so a lone "hotfix" starts with them.
TEST_F(ManifestTest, BuildLabelJoinsBuildAndNote) {
  struct Case {
    const char* build;
    const char* note;
    std::u16string label;
  } cases[] = {
      {"Build 7", "", u"Build 7"},
      {"Build 7", "hotfix", u"Build 7  hotfix"},
      {"", "hotfix", u"  hotfix"},
      {"\xC3\xA9", "", u"\u00e9"},
  };
  for (const Case& c : cases) {
    Manifest manifest;
    manifest.build = c.build;
    manifest.note = c.note;
    EXPECT_EQ(BuildLabelOf(manifest), c.label) << c.build << "|" << c.note;
  }
}

TEST_F(ManifestTest, PublishesBuildLabelAndNumberToTheBoard) {
  Manifest manifest;
  ASSERT_TRUE(ReadManifest(R"({"format":1,"build":"B","note":"n","created":42})", &manifest));
  PublishBuildToBoard(manifest);
  // The board's fields are read under its mutex. The lock is taken only after PublishBuildToBoard
  // has returned, as one thread cannot lock a std::mutex twice.
  std::lock_guard<std::mutex> hold(Board.lock);
  EXPECT_EQ(Board.BuildLabel, u"B  n");
  EXPECT_EQ(Board.BuildNumber, 42);
}

}  // namespace
