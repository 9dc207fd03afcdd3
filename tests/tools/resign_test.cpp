/*
 * Checks that BodyWithNewTimes gives a list new times and next keys and keeps the rest. For a body
 * of this tool the yardstick is ManifestBodyText of the changed list, compared as text.
 */
#include "tools/publish/resign.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/publish/manifest_writer.h"
#include "update/list/manifest.h"

namespace {

TEST(ResignBody, ReplacesTheTimesAndKeysAndCopiesTheRest) {
  PublishedList list;
  list.build = "b \"1\"";
  list.note = "n";
  list.created = 100;
  list.expires = 200;
  list.nextKeys = {std::string(128, 'a')};
  list.packs = {{std::string(64, 'c'), 10}};
  list.files = {{"data/a.bin", 3, std::string(64, 'd')}, {"b", 4, std::string(64, 'e')}};
  list.cleanTop = {".dll"};
  const std::string body = ManifestBodyText(list);
  const std::string key = std::string(128, 'f');

  PublishedList expected = list;
  expected.created = 300;
  expected.expires = 400;
  expected.nextKeys = {key};
  EXPECT_EQ(BodyWithNewTimes(body, 300, 400, {key}), ManifestBodyText(expected));
  expected.expires = 0;
  expected.nextKeys.clear();
  EXPECT_EQ(BodyWithNewTimes(body, 300, 0, {}), ManifestBodyText(expected));

  // A body without a note (or of another publisher) gets the times first;
  // every other member keeps its text.
  const std::string bare = "{ \"format\" : 1 , \"files\":[ ],\"created\":5,\"x\":{\"y\":[1]} }\n";
  const std::string resigned = BodyWithNewTimes(bare, 7, 9, {});
  // The old created is dropped and the new pair leads. Spaces between members go, but "[ ]" keeps
  // its own, and with no keys given no member for them appears.
  EXPECT_EQ(resigned, "{\"created\":7,\"expires\":9,\"format\":1,\"files\":[ ],\"x\":{\"y\":[1]}}\n");
  Manifest manifest;
  ASSERT_TRUE(ReadManifest(resigned, &manifest));
  EXPECT_EQ(manifest.created, 7);
  EXPECT_EQ(manifest.expires, 9);

  // An array, an object left open and text behind the object: each gives an empty result, never a
  // half-changed body.
  for (const std::string& broken : {std::string("[1]"), std::string("{\"a\":1"),
                                    std::string("{\"a\":1} x")}) {
    EXPECT_EQ(BodyWithNewTimes(broken, 1, 2, {}), "") << broken;
  }
}

}  // namespace
