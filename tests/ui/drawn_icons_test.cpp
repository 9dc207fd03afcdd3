/*
 * Checks icons that are drawn as strokes instead of taken from an icon font. One test calls the
 * drawing routine directly; the others paint the whole window onto a recording canvas and look for
 * strokes inside known boxes. Each paint replaces the recorded operations, so pointers into them
 * hold until the next one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recording_canvas_support.h"
#include "ui/icons.h"
#include "ui/launcher_screen.h"
#include "ui_fixture_support.h"

namespace {

// Compares the joint bounds of the strokes with the box. At em 14 the centre may be 0.14 pixels
// off, and the larger side must measure 8.4 to 14.7 pixels, so an icon may be narrow in one
// direction. A failed ASSERT leaves this helper alone; the calling test goes on.
void ExpectCentredInk(const std::vector<const CanvasOp*>& strokes, const RectF& box, float em,
                      Argb color) {
  ASSERT_FALSE(strokes.empty());
  const RectF ink = InkBounds(strokes);
  EXPECT_NEAR(ink.x + ink.width / 2, box.x + box.width / 2, 0.01f * em);
  EXPECT_NEAR(ink.y + ink.height / 2, box.y + box.height / 2, 0.01f * em);
  // About as large as the icon font's glyph at this size.
  EXPECT_LE(std::max(ink.width, ink.height), 1.05f * em);
  EXPECT_GE(std::max(ink.width, ink.height), 0.6f * em);
  for (const CanvasOp* op : strokes) EXPECT_EQ(op->pen.color, color);
}

TEST(DrawnIconsTest, EveryIconIsCentredInItsBoxAtItsGlyphSize) {
  const Icon icons[] = {Icon::Globe, Icon::Gear, Icon::Minimise, Icon::Close,
                        Icon::ChevronLeft, Icon::ChevronRight, Icon::Check};
  struct Box {
    // The second box is the title bar's 816, 6, 32, 32 at scale 1.25, with em 14 * 1.25 = 17.5;
    // the third is not square.
    RectF box;
    float em;
  } boxes[] = {{{12, 6, 32, 32}, 14}, {{1020, 7.5f, 40, 40}, 17.5f}, {{258, 182, 26, 30}, 10}};
  for (Icon icon : icons) {
    for (const Box& b : boxes) {
      SCOPED_TRACE(testing::Message() << "icon " << static_cast<int>(icon) << " em " << b.em);
      RecordingCanvas canvas;
      DrawDrawnIcon(canvas, icon, b.box, b.em, 0xFF9A8A6C);
      // Equal counts mean that every operation was a stroke wholly inside the box: a fill, a glyph
      // or a line that sticks out would raise the right side alone.
      EXPECT_EQ(canvas.StrokesInside(b.box).size(), canvas.ops.size());
      ExpectCentredInk(canvas.StrokesInside(b.box), b.box, b.em, 0xFF9A8A6C);
    }
  }
}

class DrawnIconsWindowTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    fonts.text = u"DejaVu Sans";
    fonts.title = u"DejaVu Serif";
    fonts.drawnIcons = true;
  }
  void Paint(float scale) {
    canvas.ops.clear();
    PaintWindow(canvas, 860 * scale, 540 * scale, scale, nullptr, state, fonts);
  }
  void ExpectNoGlyphs() const {
    for (const CanvasOp& op : canvas.ops) {
      EXPECT_NE(op.kind, CanvasOp::Kind::Glyph);
      EXPECT_NE(op.family, u"Segoe MDL2 Assets");
    }
  }

  UiFonts fonts;
  WindowState state;
  RecordingCanvas canvas;
};

TEST_F(DrawnIconsWindowTest, TitleBarIconsLightUnderThePointer) {
  const float s = 1.25f;
  const float lefts[] = {12, 732, 778, 816};
  for (int32_t hover : {0, 1, 4}) {
    SCOPED_TRACE(hover);
    state.hoverAction = hover;
    Paint(s);
    ExpectNoGlyphs();
    for (int32_t i = 0; i < 4; ++i) {
      const RectF square{lefts[i] * s, 6 * s, 32 * s, 32 * s};
      // Square i belongs to action i + 1, so hover 0 lights none of the four.
      ExpectCentredInk(canvas.StrokesInside(square), square, 14 * s,
                       hover == i + 1 ? 0xFFF3E6C8 : 0xFFC9B994);
    }
  }
}

TEST_F(DrawnIconsWindowTest, PanelArrowsAndCheckMarkAreDrawn) {
  state.panelOpen = true;
  state.hoverAction = UiAction::LanguageNext;
  for (bool checked : {true, false}) {
    SCOPED_TRACE(checked);
    Settings.softwareCursor = checked;
    Paint(1.0f);
    ExpectNoGlyphs();
    int arrows = 0;
    for (const HitRegion& r : state.regions) {
      if (r.width != 26) continue;  // the arrow boxes of the selector rows
      ++arrows;
      const RectF box{r.left, r.top, r.width, r.height};
      ExpectCentredInk(canvas.StrokesInside(box), box, 10,
                       r.action == UiAction::LanguageNext ? 0xFFF3E6C8 : 0xFF9A8A6C);
    }
    // Seven selector rows with two arrows each; the count also catches a width filter that matches
    // nothing.
    EXPECT_EQ(arrows, 14);
    const RectF checkBox{398, 259, 20, 20};
    if (checked) {
      ExpectCentredInk(canvas.StrokesInside(checkBox), checkBox, 12, 0xFFF3E6C8);
    } else {
      // StrokesInside takes lines and ellipse outlines, so the rectangle of the box itself does
      // not count.
      EXPECT_TRUE(canvas.StrokesInside(checkBox).empty());
    }
  }
}

TEST_F(DrawnIconsWindowTest, TextUsesTheChosenFamilies) {
  state.panelOpen = true;
  Paint(1.0f);
  const CanvasOp* caption = canvas.FindText(LocalText(Text::StartGame));
  const CanvasOp* title = canvas.FindText(LocalText(Text::Settings));
  ASSERT_TRUE(caption && title);
  EXPECT_EQ(caption->family, u"DejaVu Serif");
  EXPECT_EQ(title->family, u"DejaVu Serif");
  int texts = 0;
  for (const CanvasOp& op : canvas.ops) {
    // FindText returns pointers into canvas.ops, so comparing addresses skips exactly these two
    // operations.
    if (op.kind != CanvasOp::Kind::Text || &op == caption || &op == title) continue;
    ++texts;
    EXPECT_EQ(op.family, u"DejaVu Sans") << std::string(op.text.begin(), op.text.end());
  }
  EXPECT_GT(texts, 20);
}

}  // namespace
