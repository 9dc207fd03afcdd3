/*
 * Covers how a channel name from the configuration becomes a server path, and how the created
 * numbers of accepted lists are remembered as floors. Names are checked first, since they end up
 * both in a path and in launcher.channels. The floors live in two files: launcher.created holds
 * the main list's, launcher.channels holds one for each channel plus the channel in use.
 * AcceptChannelListCreated compares a list with the floors that apply, and the tests check its
 * answer together with both files and the log, as a refusal must leave the files as they were.
 */
#include "update/list/channel_floors.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/temp_game_folder.h"
#include "update/list/file_server_list.h"
#include "update/run/launcher_config.h"

namespace {

// An accepted name is put into the path as it is, so separators, a leading dot, percent signs and
// letters outside ASCII are refused instead of escaped. The length limit is inclusive: 64
// characters pass, 65 do not. The empty name is no channel name, yet ListPathOnServer takes it as
// the main list.
TEST(ChannelNames, OnlyPlainNamesBecomeAPathOnTheServer) {
  const struct {
    std::u16string name;
    bool accepted;
  } cases[] = {
      {u"beta", true},
      {u"Beta-2.x_1", true},
      {std::u16string(64, u'a'), true},
      {std::u16string(65, u'a'), false},
      {u"", false},
      {u".hidden", false},
      {u"..", false},
      {u"a/b", false},
      {u"a\\b", false},
      {u"a b", false},
      {u"c:", false},
      {u"b\u00e9ta", false},
      {u"beta%2f", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsChannelName(c.name), c.accepted);
  EXPECT_EQ(ListPathOnServer(u""), u"/manifest.signed");
  EXPECT_EQ(ListPathOnServer(u"beta"), u"/channels/beta/manifest.signed");
}

// The last line with a value wins, and an empty value does not undo an earlier one: beta followed
// by an empty line stays beta, beta followed by rc gives rc. A refused value is handed back
// through the pointer so that the caller can tell it apart from no channel at all.
TEST(ChannelNames, AChannelLineThatIsNoNameCountsAsTheMainList) {
  const struct {
    const char* file;
    std::u16string channel, refused;
  } cases[] = {
      {"", u"", u""},
      {"channel=beta\n", u"beta", u""},
      {"channel=beta\nchannel=\n", u"beta", u""},
      {"channel=beta\nchannel=rc\n", u"rc", u""},
      {"channel=../../etc\n", u"", u"../../etc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TempGameFolder folder;
    folder.Write("launcher.cfg", c.file);
    std::u16string refused;
    EXPECT_EQ(ReadChannelName(&refused), c.channel);
    EXPECT_EQ(refused, c.refused);
  }
}

// The row that uses this has a main floor of 100, so list 150 would pass that check; it is the 200
// installed from beta that refuses it.
const std::string kBackRefused =
    "file list created 150 of the main channel is older than the one installed from channel "
    "beta (created 200, launcher.channels): refused, the game stays on the installed build";

// A channel list is held only against its own channel's floor. A main list is held against
// launcher.created and, while a channel is in use, against that channel's floor as well. With beta
// at 200 in use and a main floor of 100, list 150 is refused and 200 or 250 accepted; accepting
// removes the in-use line but keeps the beta floor. Once the in-use line is gone, 150 passes
// again. A floor itself is acceptable, only a lower number is not.
TEST(ChannelFloorsTest, EachChannelKeepsItsFloorAndTheMainListMayNotGoBehindTheInstalledOne) {
  struct Case {
    const char* name;
    std::optional<std::string> channels;  // launcher.channels before
    std::optional<std::string> created;   // launcher.created before
    std::u16string channel;
    int64_t listCreated;
    bool accepted;
    std::string channelsAfter;  // "" : no file
    std::string createdAfter;
    std::vector<std::string> log;
  } cases[] = {
      {"first channel list", std::nullopt, "100\n", u"beta", 200, true,
       "in-use beta\nfloor beta 200\n", "100\n", {}},
      {"an older list of the channel", "in-use beta\nfloor beta 200\n", "100\n", u"beta", 199,
       false, "in-use beta\nfloor beta 200\n", "100\n",
       {"file list created 199 of channel beta is older than the one this game folder ran with "
        "on that channel (created 200, launcher.channels): refused"}},
      {"the main floor does not bind a channel", std::nullopt, "300\n", u"beta", 200, true,
       "in-use beta\nfloor beta 200\n", "300\n", {}},
      {"another channel keeps its own floor", "in-use beta\nfloor beta 200\n", "100\n", u"rc",
       50, true, "in-use rc\nfloor beta 200\nfloor rc 50\n", "100\n", {}},
      {"back to a newer main list", "in-use beta\nfloor beta 200\n", "100\n", u"", 250, true,
       "floor beta 200\n", "250\n",
       {"back on the main channel from channel beta: file list created 250"}},
      {"back to a main list as new as the installed one", "in-use beta\nfloor beta 200\n",
       "100\n", u"", 200, true, "floor beta 200\n", "200\n",
       {"back on the main channel from channel beta: file list created 200"}},
      {"back to an older main list", "in-use beta\nfloor beta 200\n", "100\n", u"", 150, false,
       "in-use beta\nfloor beta 200\n", "100\n", {kBackRefused}},
      {"back, but older than the main floor", "in-use beta\nfloor beta 200\n", "300\n", u"",
       250, false, "in-use beta\nfloor beta 200\n", "300\n",
       {"file list created 250 is older than the one this game folder ran with (created 300, "
        "launcher.created): refused"}},
      {"main list, no channel ever", std::nullopt, "100\n", u"", 150, true, "", "150\n", {}},
      {"main list after leaving a channel", "floor beta 200\n", "100\n", u"", 150, true,
       "floor beta 200\n", "150\n", {}},
      {"garbled file: written anew", "in-use beta\nfloor beta x\n", std::nullopt, u"beta", 5,
       true, "in-use beta\nfloor beta 5\n", "",
       {"launcher.channels holds no channel floors: it is written anew"}},
      {"a name that is no channel name is garbled", "in-use ../x\n", std::nullopt, u"", 5, true,
       "", "5\n", {"launcher.channels holds no channel floors: it is written anew"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempGameFolder folder;
    LogCapture log;
    // An unset optional leaves the file out altogether, which differs from a file whose content
    // cannot be parsed: only the latter logs that it is written anew.
    if (c.channels) folder.Write("launcher.channels", *c.channels);
    if (c.created) folder.Write("launcher.created", *c.created);
    EXPECT_EQ(AcceptChannelListCreated(c.channel, c.listCreated, false), c.accepted);
    // A missing file reads as an empty string here, which is how the table expresses that none was
    // written.
    EXPECT_EQ(folder.Read("launcher.channels"), c.channelsAfter);
    EXPECT_EQ(folder.Read("launcher.created"), c.createdAfter);
    // No temporary may remain, whether the list was accepted or refused.
    EXPECT_FALSE(folder.Exists("launcher.channels.tmp"));
    EXPECT_EQ(log.Lines(), c.log);
  }
}

TEST(ChannelFloorsTest, AFloorFileThatCannotBeReadRefusesTheList) {
  TempGameFolder folder;
  LogCapture log;
  // A folder at the file's name makes reading fail even for root, which taking away permissions
  // would not.
  std::filesystem::create_directories(folder.Path("launcher.channels"));
  EXPECT_FALSE(AcceptChannelListCreated(u"beta", 5, false));
  // Unlike garbled content, which is replaced, an unreadable file refuses even the main list,
  // because it might name a channel in use whose floor applies.
  EXPECT_FALSE(AcceptChannelListCreated(u"", 5, false));
  EXPECT_FALSE(folder.Exists("launcher.created"));
  EXPECT_EQ(log.Lines().size(), 2u);
}

}  // namespace
