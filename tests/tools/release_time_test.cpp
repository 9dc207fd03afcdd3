/*
 * Checks how a release time gets from the tool's option into the list, and how the time of the
 * next release is put into a body already written. The bodies are read back with ReadManifest, so
 * a change of the text must leave a list the launcher can still read.
 */
#include "tools/publish/release_time.h"

#include <gtest/gtest.h>

#include <string>

#include "tools/publish/manifest_writer.h"
#include "tools/publish/next_announce.h"
#include "update/list/manifest.h"

namespace {

TEST(ReleaseTime, SecondsOrAUtcTime) {
  // A plain 0 is refused although the date that means 0 is accepted. 2028-02-29 is day 21243 since
  // 1970: 21243 * 86400 + 45005 seconds for 12:30:05 = 1835440205. The case in March 2000 needs
  // that year counted as a leap year.
  const struct {
    const char* text;
    bool accepted;
    int64_t seconds;
  } cases[] = {
      {"1767225600", true, 1767225600},
      {"1", true, 1},
      {"0", false, 0},
      {"1970-01-01T00:00:00Z", true, 0},
      {"2026-01-01T00:00:00Z", true, 1767225600},
      {"2028-02-29T12:30:05Z", true, 1835440205},
      {"2000-03-01T00:00:00Z", true, 951868800},
      {"2026-01-01T00:00:00", false, 0},
      {"2026-01-01 00:00:00Z", false, 0},
      {"2026-13-01T00:00:00Z", false, 0},
      {"2026-01-01T24:00:00Z", false, 0},
      {"1969-12-31T23:59:59Z", false, 0},
      {"-5", false, 0},
      {"", false, 0},
      {"tomorrow", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int64_t seconds = -1;
    EXPECT_EQ(ReleaseTimeOption(c.text, &seconds), c.accepted);
    if (c.accepted) EXPECT_EQ(seconds, c.seconds);
  }
}

TEST(ReleaseTime, TheListCarriesItOnlyWhenGiven) {
  PublishedList list;
  list.created = 100;
  Manifest manifest;
  ASSERT_TRUE(ReadManifest(ManifestBodyText(list), &manifest));
  EXPECT_EQ(manifest.releaseAt, 0);
  EXPECT_EQ(ManifestBodyText(list).find("release_at"), std::string::npos);
  list.releaseAt = 1767225600;
  ASSERT_TRUE(ReadManifest(ManifestBodyText(list), &manifest));
  EXPECT_EQ(manifest.releaseAt, 1767225600);
  // A member of another kind than a number is no release time.
  ASSERT_TRUE(ReadManifest(R"({"format":1,"created":5,"release_at":"soon","files":[]})",
                           &manifest));
  // The same manifest held 1767225600 from the read before, so the 0 also shows that reading
  // resets it.
  EXPECT_EQ(manifest.releaseAt, 0);
}

// next_at goes right behind the format, where an earlier one is replaced and not doubled.
TEST(ReleaseTime, TheAnnouncementReplacesAnEarlierOneAndKeepsTheRestOfTheList) {
  const struct {
    const char* body;
    int64_t at;
    const char* announced;
  } cases[] = {
      {R"({"format":1,"created":5,"files":[]})", 900,
       R"({"format":1,"next_at":900,"created":5,"files":[]})"},
      {R"({"format":1,"next_at":900,"created":5,"files":[]})", 1000,
       R"({"format":1,"next_at":1000,"created":5,"files":[]})"},
      // Not a body this tool wrote: left as it is.
      {R"({ "format": 1, "created": 5, "files": [] })", 900,
       R"({ "format": 1, "created": 5, "files": [] })"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const std::string announced = AnnouncedBody(c.body, c.at);
    EXPECT_EQ(announced, c.announced);
    Manifest manifest;
    ASSERT_TRUE(ReadManifest(announced, &manifest));
    EXPECT_EQ(manifest.created, 5);
  }
}

}  // namespace
