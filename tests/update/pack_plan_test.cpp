/*
 * Feeds planned files and their places in two packs to PlanPackRequests and compares the requests
 * that come back, in order. A table gives each case its files and wanted requests; the loop turns
 * the files into manifest entries first. The link's cost and the pack sizes are fixed, so a case
 * differs only by where its files lie and which are eligible.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update/fetch/pack_download.h"
#include "update/list/manifest.h"

namespace {

// 1 MB/s and 10 ms: a gap under 10,000 bytes is cheaper to fetch than to
// skip, and a pack costs its bytes at 1 MB/s plus one request.
const LinkCost kLink{1e6, 0.01};

struct Member {
  uint32_t pack;  // 1 + number in the packs, 0: none
  uint32_t offset, length;
  bool eligible = true;
};

// The pack number counts from 0 here and from 1 in Member: a file with pack 2 is wanted in a
// request for pack 1. The members are indexes into the plan, not into the pack.
struct Want {
  uint32_t pack;
  bool whole;
  int64_t offset, length;
  std::vector<size_t> members;
};

// With 4,900 bytes between two neighbours, 0 to 100 and 5000 to 5100 become one range of 5100. The
// 84,900 bytes before the third are dearer than a request of their own.
TEST(PackPlan, WholePacksWhenMostIsWantedRangesMergedOtherwise) {
  const std::vector<PackObject> packs = {{{1}, 100000}, {{2}, 30000}};
  struct Case {
    const char* name;
    std::vector<Member> plan;
    std::vector<Want> requests;
  } cases[] = {
      {"no packs", {{0, 0, 0}, {0, 0, 0}}, {}},
      {"every member of a pack: the whole pack",
       {{2, 0, 10000}, {2, 10000, 20000}},
       {{1, true, 0, 30000, {0, 1}}}},
      {"neighbours merge, a far member is its own range",
       {{1, 0, 100}, {1, 5000, 100}, {1, 90000, 200}},
       {{0, false, 0, 5100, {0, 1}}, {0, false, 90000, 200, {2}}}},
      {"members out of list order still merge by offset",
       {{1, 90000, 200}, {1, 1000, 100}, {1, 0, 1000}},
       {{0, false, 90000, 200, {0}}, {0, false, 0, 1100, {1, 2}}}},
      {"one content under two paths is one member",
       {{1, 500, 100}, {1, 500, 100}},
       {{0, false, 500, 100, {0, 1}}}},
      {"not eligible: left to the plain download",
       {{1, 0, 100, false}, {1, 200, 100}},
       {{0, false, 200, 100, {1}}}},
      {"an unknown pack number is no pack", {{3, 0, 100}}, {}},
      {"requests in the order of their first member",
       {{0, 0, 0}, {2, 0, 30000}, {1, 0, 10}, {2, 0, 30000}},
       {{1, true, 0, 30000, {1, 3}}, {0, false, 0, 10, {2}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Sized once, before the plan takes pointers into it; growing it later would leave them
    // dangling.
    std::vector<ManifestEntry> entries(c.plan.size());
    std::vector<const ManifestEntry*> plan;
    std::vector<bool> eligible;
    for (size_t i = 0; i < c.plan.size(); ++i) {
      entries[i].pack = c.plan[i].pack;
      entries[i].packOffset = c.plan[i].offset;
      entries[i].packLength = c.plan[i].length;
      plan.push_back(&entries[i]);
      eligible.push_back(c.plan[i].eligible);
    }
    const std::vector<PackRequest> got = PlanPackRequests(plan, eligible, packs, kLink);
    ASSERT_EQ(got.size(), c.requests.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].pack, c.requests[i].pack) << i;
      EXPECT_EQ(got[i].whole, c.requests[i].whole) << i;
      EXPECT_EQ(got[i].range.offset, c.requests[i].offset) << i;
      EXPECT_EQ(got[i].range.length, c.requests[i].length) << i;
      EXPECT_EQ(got[i].members, c.requests[i].members) << i;
    }
  }
}

}  // namespace
