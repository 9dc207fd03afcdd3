/*
 * Checks how a start resolution is chosen and how the list of offered resolutions is built, with
 * fake displays standing in for real hardware. Table rows pass a current mode and a mode list
 * through Table into DefaultResolution or ListDisplayModes and compare the outcome. The last test
 * runs the same functions on the machine's own display, so it asserts only what must hold for
 * whatever modes come back.
 */
#include "settings/display_modes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "platform/display.h"

namespace {

using Size = std::pair<int32_t, int32_t>;

// Both lambdas capture copies, so the source stays usable after the arguments are gone. An index
// past the end returns false, which lets a walk up from index 0 come to an end.
DisplayModeSource Table(std::optional<DisplayMode> current, std::vector<DisplayMode> modes) {
  return {[current](DisplayMode* out) {
            if (!current) return false;
            *out = *current;
            return true;
          },
          [modes](int index, DisplayMode* out) {
            if (index < 0 || static_cast<size_t>(index) >= modes.size()) return false;
            *out = modes[index];
            return true;
          }};
}

// Only a current mode higher than 1440 lines leads to a walk over the list. For 2560 x 1600 the
// three smaller 16:10 modes qualify, 2560 x 1600 itself is too high, and the widest one left is
// 1920 x 1200. If no mode qualifies, the current one stays.
TEST(DisplayModesTest, DefaultResolution) {
  struct Case {
    const char* name;
    std::optional<DisplayMode> current;
    std::vector<DisplayMode> modes;
    Size expected;
  } cases[] = {
      {"no current mode", std::nullopt, {{1920, 1080, 32}}, {1024, 768}},
      {"an ordinary screen keeps its mode", DisplayMode{1920, 1080, 32}, {{1280, 720, 32}},
       {1920, 1080}},
      {"exactly 1440 high: no walk", DisplayMode{2560, 1440, 32}, {{1920, 1080, 32}},
       {2560, 1440}},
      {"16:10 picks the widest 16:10 mode up to 1440", DisplayMode{2560, 1600, 32},
       {{1680, 1050, 32}, {1920, 1200, 32}, {1280, 800, 32}, {2560, 1600, 32}},
       {1920, 1200}},
      {"16:10 with only 16:9 modes keeps the current", DisplayMode{2560, 1600, 32},
       {{1920, 1080, 32}, {2560, 1440, 32}},
       {2560, 1600}},
      {"1440 high is allowed", DisplayMode{3840, 2160, 32}, {{1920, 1080, 32}, {2560, 1440, 32}},
       {2560, 1440}},
      {"16-bit modes are no candidates", DisplayMode{3840, 2160, 32},
       {{1920, 1080, 32}, {2560, 1440, 16}},
       {1920, 1080}},
      {"no modes at all", DisplayMode{3840, 2160, 32}, {}, {3840, 2160}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DefaultResolution(Table(c.current, c.modes)), c.expected) << c.name;
}

// The limits of 800 and 600 apply to each side on its own, so 799 x 600 and 800 x 599 both go
// while 800 x 600 stays. The configured size is exempt from them. The index is its place after
// sorting: 1366 x 768 lands at 1, between widths 1360 and 1400.
TEST(DisplayModesTest, ListHoldsDistinct32BitModesAndTheConfiguredOneSorted) {
  struct Case {
    const char* name;
    std::vector<DisplayMode> modes;
    Size configured;
    std::vector<Size> list;
    int32_t index;
  } cases[] = {
      {"order by width, then height",
       {{1280, 1024, 32}, {1024, 768, 32}, {1280, 720, 32}},
       {1280, 720},
       {{1024, 768}, {1280, 720}, {1280, 1024}},
       1},
      {"refresh rates collapse, small and 16-bit modes go",
       {{1024, 768, 32}, {1024, 768, 32}, {800, 600, 32}, {640, 480, 32}, {1920, 1080, 16},
        {799, 600, 32}, {800, 599, 32}},
       {1024, 768},
       {{800, 600}, {1024, 768}},
       1},
      {"a configured mode the display lacks is added",
       {{1360, 768, 32}, {1400, 1050, 32}},
       {1366, 768},
       {{1360, 768}, {1366, 768}, {1400, 1050}},
       1},
      {"a tiny or zero configured mode is offered too",
       {{1024, 768, 32}},
       {0, 0},
       {{0, 0}, {1024, 768}},
       0},
      {"no enumeration: only the configured mode", {}, {640, 480}, {{640, 480}}, 0},
  };
  for (const Case& c : cases) {
    // Both outputs start with values that no row expects, so a call that appended to the old list
    // or left the index unset would fail.
    std::vector<Size> list{{1, 1}};
    int32_t index = -1;
    ListDisplayModes(Table(DisplayMode{1920, 1080, 32}, c.modes), c.configured.first,
                     c.configured.second, &list, &index);
    EXPECT_EQ(list, c.list) << c.name;
    EXPECT_EQ(index, c.index) << c.name;
  }
}

// The platform's own enumeration (none on Linux, EnumDisplaySettingsW on
// Windows): whatever the display offers, the results keep their promises.
TEST(DisplayModesTest, TheSystemsModesGiveAUsableChoice) {
  DisplayMode current;
  const Size fallback = plat::CurrentDisplayMode(&current) ? Size{current.width, current.height}
                                                           : Size{1024, 768};
  // Above 1440 lines the answer depends on the modes this display lists, so only the simple case
  // is compared.
  if (fallback.second <= 1440) {
    EXPECT_EQ(DefaultResolution(), fallback);
  }

  std::vector<Size> list;
  int32_t index = -1;
  ListDisplayModes(SystemDisplayModes(), 1366, 767, &list, &index);
  // These two stop the test on failure, because list[index] below would otherwise read out of
  // bounds.
  ASSERT_GE(index, 0);
  ASSERT_LT(static_cast<size_t>(index), list.size());
  EXPECT_EQ(list[index], (Size{1366, 767}));
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
  // In a sorted list equal sizes are neighbours, so finding no equal pair proves that there are no
  // duplicates.
  EXPECT_EQ(std::adjacent_find(list.begin(), list.end()), list.end());
  for (const Size& size : list) {
    if (size != Size{1366, 767}) {
      EXPECT_TRUE(size.first >= 800 && size.second >= 600);
    }
  }
}

}  // namespace
