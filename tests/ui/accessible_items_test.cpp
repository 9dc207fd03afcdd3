/*
 * Checks what a screen reader is told about the launcher's window: the items with their names,
 * roles, values and bounds, and the changes between two such lists. Each test sets the shared
 * board, settings or window state, takes a list through Items() and compares it. The lists are
 * plain copies, so one taken earlier can be held against a later one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/messages.h"
#include "recording_canvas_support.h"
#include "ui/accessible_items.h"
#include "ui/launcher_screen.h"
#include "ui_fixture_support.h"

namespace {

class AccessibleItemsTest : public UiTest {
 protected:
  // Paints first, at the same scale, and only then asks for the items. The canvas is dropped, so
  // painting can bear on the list only through state and the shared values.
  std::vector<AccessibleItem> Items(float scale = 1.0f) {
    RecordingCanvas canvas;
    PaintWindow(canvas, 860 * scale, 540 * scale, scale, nullptr, state);
    return AccessibleItems(state, scale);
  }
  static std::vector<std::u16string> Names(const std::vector<AccessibleItem>& items) {
    std::vector<std::u16string> names;
    for (const AccessibleItem& i : items) names.push_back(i.name);
    return names;
  }
  WindowState state;
};

TEST_F(AccessibleItemsTest, TheMainScreenInReadingOrderInTheGamesLanguage) {
  struct Case {
    int32_t language;
    std::vector<std::u16string> names;
  } cases[] = {
      {0, {u"Website", u"SETTINGS", u"Minimise", u"Close", u"Ready", u"Progress", u"START GAME"}},
      {LanguageIndexForCode(u"fr"),
       {u"Site web", u"PARAMÈTRES", u"Réduire", u"Fermer", u"Ready", u"Progression", u"JOUER"}},
  };
  // Position 4 is the status line, whose text comes from the board and so stays "Ready" in French;
  // the names around it follow UiLanguage.
  for (const Case& c : cases) {
    UiLanguage = c.language;
    const std::vector<AccessibleItem> items = Items();
    EXPECT_EQ(Names(items), c.names);
    ASSERT_EQ(items.size(), 7u);
    EXPECT_EQ(items[4].role, AccessibleRole::StaticText);
    EXPECT_TRUE(items[4].live);
    EXPECT_EQ(items[5].role, AccessibleRole::ProgressBar);
    EXPECT_EQ(items[5].value, u"100%");
    EXPECT_EQ(items[6].role, AccessibleRole::PushButton);
  }
}

TEST_F(AccessibleItemsTest, StatesFollowTheBoardTheFocusAndTheSettings) {
  SetBoard(true, false, 420, u"Downloading");
  std::vector<AccessibleItem> items = Items(1.5f);
  EXPECT_TRUE(items.back().disabled) << "START GAME while a run is busy";
  // The board counts in thousandths: 420 is 42%.
  EXPECT_EQ(items[5].value, u"42%");
  // Bounds are in scaled pixels: 596 and 236 at scale 1 become 894 and 354 at 1.5.
  EXPECT_FLOAT_EQ(items.back().bounds.x, 596 * 1.5f);
  EXPECT_FLOAT_EQ(items.back().bounds.width, 236 * 1.5f);

  SetBoard(false, true);
  state.panelOpen = true;
  state.focusAction = UiAction::SoftwareCursor;
  Settings.softwareCursor = true;
  Settings.maxRateKiB = 3000;  // an operator's value between the panel's steps
  items = Items();
  std::vector<std::u16string> names = Names(items);
  EXPECT_EQ(names.front(), u"Website");
  // The open panel takes START GAME and SETTINGS out of the list, so a reader cannot reach what it
  // covers, while Website stays first.
  EXPECT_EQ(std::count(names.begin(), names.end(), u"START GAME"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), u"SETTINGS"), 0);
  for (const AccessibleItem& item : items) {
    if (item.name == u"Software cursor") {
      EXPECT_EQ(item.role, AccessibleRole::CheckBox);
      EXPECT_TRUE(item.checked && item.focused);
    } else {
      EXPECT_FALSE(item.focused) << std::string(item.name.begin(), item.name.end());
    }
    if (item.name == u"Resolution") {
      EXPECT_EQ(item.role, AccessibleRole::SpinButton);
      EXPECT_EQ(item.value, u"1024 \u00D7 768");
      EXPECT_FLOAT_EQ(item.bounds.width, 160) << "both arrows and the value between";
    }
    if (item.name == u"Music") {
      EXPECT_EQ(item.value, u"37%");
    }
    if (item.name == u"Speed limit") {
      EXPECT_EQ(item.role, AccessibleRole::SpinButton);
      // 3000 KiB / 1024 = 2.93, shown with one decimal: the value itself, not the nearest step of
      // the panel.
      EXPECT_EQ(item.value, u"2.9 MB/s");
      EXPECT_FLOAT_EQ(item.bounds.width, 160);
    }
  }
  // The loop looks at the speed limit only when it meets it; this shows that it did, and that the
  // two arrows make one item and not two.
  EXPECT_EQ(std::count(names.begin(), names.end(), u"Speed limit"), 1);
}

TEST_F(AccessibleItemsTest, ChangesAnnounceTheLiveLineEvenWhenTheScreenChangesWithIt) {
  state.panelOpen = true;
  const std::vector<AccessibleItem> panel = Items();
  state.panelOpen = false;
  SetStatus(u"Settings saved.", -1);
  const std::vector<AccessibleItem> main = Items();
  AccessibleChanges changes = CompareAccessibleItems(panel, main);
  EXPECT_TRUE(changes.reordered);
  // Nearly all names differ between the two screens, yet only the live line is reported by name;
  // the rest is covered by reordered.
  ASSERT_EQ(changes.names.size(), 1u);
  EXPECT_EQ(main[changes.names[0]].name, u"Settings saved.");

  state.focusAction = UiAction::Close;
  // The main screen has no item for this setting, so the change must not show up among the states
  // below.
  Settings.softwareCursor = !Settings.softwareCursor;
  const std::vector<AccessibleItem> focused = Items();
  changes = CompareAccessibleItems(main, focused);
  EXPECT_FALSE(changes.reordered);
  EXPECT_TRUE(changes.names.empty());
  // Close is the fourth item of the main screen, index 3; gaining the focus also counts as its
  // change of state.
  EXPECT_EQ(changes.focus, 3);
  EXPECT_EQ(changes.states, (std::vector<size_t>{3}));
  EXPECT_TRUE(CompareAccessibleItems(focused, focused).states.empty());
}

}  // namespace
