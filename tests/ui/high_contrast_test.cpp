#include <gtest/gtest.h>

#include "base/messages.h"
#include "recording_canvas_support.h"
#include "ui/high_contrast_canvas.h"
#include "ui/launcher_screen.h"
#include "ui_fixture_support.h"

namespace {

// The highlighted text differs from the background here, as it does in the
// "High Contrast White" theme, so that ink on the highlight shows which it took.
const ContrastColors kColors{0x000000, 0xFFFFFF, 0x1AEBFF, 0x3FF23F, 0x800080};
constexpr Argb kWindow = 0xFF000000, kText = 0xFFFFFFFF, kHighlight = 0xFF1AEBFF,
               kGray = 0xFF3FF23F, kHighlightText = 0xFF800080;

class HighContrastTest : public UiTest {
 protected:
  void Paint() {
    canvas = RecordingCanvas();
    HighContrastCanvas contrast(canvas, kColors);
    // The handle is a dummy that must never be followed; RecordingCanvas stores only the
    // rectangles of an image. A picture has to be passed, or the test for missing artwork would
    // pass for the wrong reason.
    const CanvasImage picture{reinterpret_cast<void*>(1), 1672, 941};
    PaintWindow(contrast, 860, 540, 1.0f, &picture, state);
  }
  RecordingCanvas canvas;
  WindowState state;
};

TEST_F(HighContrastTest, EverythingIsDrawnInTheSystemColoursWithoutThePicture) {
  for (bool panel : {false, true}) {
    state.panelOpen = panel;
    Settings.softwareCursor = true;
    Paint();
    for (const CanvasOp& op : canvas.ops) {
      EXPECT_NE(op.kind, CanvasOp::Kind::Image) << "no artwork behind the texts";
      if (op.kind == CanvasOp::Kind::FillRect || op.kind == CanvasOp::Kind::FillPath ||
          op.kind == CanvasOp::Kind::Ellipse) {
        EXPECT_EQ(op.brush.kind, Brush::Kind::Solid);
        EXPECT_TRUE(op.brush.color == kWindow || op.brush.color == kHighlight) << op.brush.color;
      }
      if (op.kind == CanvasOp::Kind::Text) {
        EXPECT_TRUE(op.color == kText || op.color == kGray || op.color == kHighlightText)
            << op.color;
      }
    }
  }
}

TEST_F(HighContrastTest, StatesStayVisible) {
  struct Case {
    bool succeeded;
    Argb caption;
  } cases[] = {{true, kText}, {false, kGray}};  // a disabled START GAME reads as grey text
  for (const Case& c : cases) {
    SetBoard(false, c.succeeded, 500, u"Ready");
    Paint();
    const CanvasOp* caption = canvas.FindText(LocalText(Text::StartGame));
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->color, c.caption);
    bool progress = false;
    for (const CanvasOp& op : canvas.ops)
      if (op.kind == CanvasOp::Kind::FillPath && op.brush.color == kHighlight &&
          op.rect.x == 30 && op.rect.y == 454)
        progress = true;
    EXPECT_TRUE(progress) << "the progress fill is the highlight";
  }

  // The ticked box is highlighted and its tick drawn in the highlighted text
  // colour; the focus ring is the highlight.
  state.panelOpen = true;
  state.focusShown = true;
  state.focusAction = UiAction::Save;
  Settings.softwareCursor = true;
  Paint();
  bool box = false, ring = false;
  for (const CanvasOp& op : canvas.ops) {
    if (op.kind == CanvasOp::Kind::FillRect && op.rect.x == 398 && op.rect.y == 259)
      box = op.brush.color == kHighlight;
    if (op.kind == CanvasOp::Kind::DrawPath && op.pen.color == kHighlight && op.rect.x == 613)
      ring = true;
  }
  EXPECT_TRUE(box);
  EXPECT_TRUE(ring);
  // The tick is a character of the icon font, or lines where the font is missing.
  const RectF checkBox{398, 259, 20, 20};
  int ticks = 0;
  for (const CanvasOp* tick : canvas.StrokesInside(checkBox)) {
    EXPECT_EQ(tick->pen.color, kHighlightText);
    ++ticks;
  }
  for (const CanvasOp& op : canvas.ops) {
    const bool ink = op.kind == CanvasOp::Kind::Glyph || op.kind == CanvasOp::Kind::Text;
    if (!ink || op.rect.x < checkBox.x || op.rect.y < checkBox.y ||
        op.rect.x + op.rect.width > checkBox.x + checkBox.width ||
        op.rect.y + op.rect.height > checkBox.y + checkBox.height)
      continue;
    EXPECT_EQ(op.kind == CanvasOp::Kind::Glyph ? op.brush.color : op.color, kHighlightText);
    ++ticks;
  }
  EXPECT_GT(ticks, 0) << "no tick in the box";
}

}  // namespace
