/*
 * Paints the main screen and the settings panel onto a recording canvas, then checks the click
 * regions left in the window state and the place, colour, text and size of what was drawn. Tests
 * set the board, Settings and state first, call Paint, and search the recording. Expected places
 * are written in logical units, for a window of 860 by 540, and multiplied by the scale. A paint
 * empties the recording, so pointers from an earlier one must not be used after it. One test calls
 * the text routine directly to see how long text shrinks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/format.h"
#include "recording_canvas_support.h"
#include "ui/launcher_screen.h"
#include "ui/primitives.h"
#include "ui_fixture_support.h"

namespace {

struct LogicalRegion {
  float x, y, width, height;
  int32_t action;
};

// Listed in the order in which painting registers them, since the check goes index by index. The
// pause button is absent because it registers only for a run that can be paused or has been.
const std::vector<LogicalRegion> kMainRegions = {
    {12, 6, 32, 32, 1}, {732, 6, 32, 32, 2}, {778, 6, 32, 32, 3},
    {816, 6, 32, 32, 4}, {596, 418, 236, 76, 5},
};

// The first entry is the panel itself, from 110, 96 to 750, 488, and the others lie inside it. A
// point on a control is therefore in two regions, and the control has to win.
const std::vector<LogicalRegion> kPanelRegions = {
    {110, 96, 640, 392, 24},
    {258, 182, 26, 30, 6},   {392, 182, 26, 30, 7},  {258, 218, 26, 30, 8},
    {392, 218, 26, 30, 9},   {134, 254, 284, 30, 10}, {258, 328, 26, 30, 11},
    {392, 328, 26, 30, 12},  {258, 364, 26, 30, 13}, {392, 364, 26, 30, 14},
    {566, 182, 160, 30, 15}, {566, 218, 160, 30, 16}, {566, 254, 26, 30, UiAction::RatePrev},
    {700, 254, 26, 30, UiAction::RateNext},  {566, 328, 26, 30, 17},
    {700, 328, 26, 30, 18},  {566, 364, 26, 30, 19}, {700, 364, 26, 30, 20},
    {134, 436, 130, 32, 21}, {496, 436, 110, 32, 22}, {616, 436, 110, 32, 23},
};

// The sizes must agree before the loop indexes got; a failed ASSERT returns from this helper
// alone, so the calling test goes on. At scale 1.5 a left edge of 596 is expected at 894.
void ExpectRegions(const HitRegions& got, const std::vector<LogicalRegion>& expected, float s) {
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const LogicalRegion& e = expected[i];
    EXPECT_EQ(got[i].action, e.action) << "region " << i;
    EXPECT_FLOAT_EQ(got[i].left, e.x * s) << "action " << e.action;
    EXPECT_FLOAT_EQ(got[i].top, e.y * s) << "action " << e.action;
    EXPECT_FLOAT_EQ(got[i].width, e.width * s) << "action " << e.action;
    EXPECT_FLOAT_EQ(got[i].height, e.height * s) << "action " << e.action;
  }
}

class ScreenPaintTest : public UiTest {
 protected:
  RecordingCanvas& Paint(float scale, const CanvasImage* picture = nullptr) {
    canvas.ops.clear();
    PaintWindow(canvas, 860 * scale, 540 * scale, scale, picture, state);
    return canvas;
  }
  // Keeps the order of drawing, which tests rely on when they take the first or second result.
  std::vector<const CanvasOp*> Ops(CanvasOp::Kind kind) const {
    std::vector<const CanvasOp*> found;
    for (const CanvasOp& op : canvas.ops) {
      if (op.kind == kind) found.push_back(&op);
    }
    return found;
  }
  // Compares floats exactly, so the caller has to build the rectangle as painting does, logical
  // value times scale. It serves any kind of operation with a rectangle, glyphs and plain fills
  // included, and gives null if none matches.
  const CanvasOp* PathAt(CanvasOp::Kind kind, const RectF& r) const {
    for (const CanvasOp& op : canvas.ops) {
      if (op.kind == kind && op.rect.x == r.x && op.rect.y == r.y && op.rect.width == r.width &&
          op.rect.height == r.height) {
        return &op;
      }
    }
    return nullptr;
  }

  WindowState state;
  RecordingCanvas canvas;
};

TEST_F(ScreenPaintTest, RegionsOfBothScreensAtBothScales) {
  for (float s : {1.0f, 1.5f}) {
    SCOPED_TRACE(s);
    state.panelOpen = false;
    Paint(s);
    ExpectRegions(state.regions, kMainRegions, s);
    state.panelOpen = true;
    Paint(s);
    // The main screen's regions stay registered under the open panel and come before the panel's
    // own.
    std::vector<LogicalRegion> both = kMainRegions;
    both.insert(both.end(), kPanelRegions.begin(), kPanelRegions.end());
    ExpectRegions(state.regions, both, s);
    // Skips the five main regions and, at index 5, the panel itself. The limits are its edges: 110
    // + 640 = 750 and 96 + 392 = 488.
    for (size_t i = 6; i < state.regions.size(); ++i) {  // inside the panel
      const HitRegion& r = state.regions[i];
      EXPECT_GE(r.left, 110 * s);
      EXPECT_GE(r.top, 96 * s);
      EXPECT_LE(r.left + r.width, 750 * s);
      EXPECT_LE(r.top + r.height, 488 * s);
    }
  }
}

TEST_F(ScreenPaintTest, RepairButtonExistsOnlyWhileNoRunIsBusy) {
  state.panelOpen = true;
  SetBoard(true, false);
  Paint(1.0f);
  for (const HitRegion& r : state.regions) EXPECT_NE(r.action, UiAction::RepairFiles);
  EXPECT_EQ(canvas.FindText(LocalText(Text::RepairFiles)), nullptr);
  // With the button gone its place belongs to the panel behind it, so the point still hits
  // something.
  EXPECT_EQ(HitTest(state.regions, true, 150, 450), UiAction::PanelBackground);
  SetBoard(false, false);
  Paint(1.0f);
  EXPECT_EQ(HitTest(state.regions, true, 150, 450), UiAction::RepairFiles);
}

TEST_F(ScreenPaintTest, StartGameHasThreeLooks) {
  struct Case {
    bool busy, succeeded;
    int32_t hover;
    Argb top, bottom, border, caption;
    // Comes last and has a default, so rows that do not test a starting game can leave it out.
    bool starting = false;
  } cases[] = {
      {false, true, 5, 0xFF5E4C33, 0xFF3D3122, 0xFFE0C58C, 0xFFFFF2D6},
      {false, true, 0, 0xFF4A3C2A, 0xFF2F261C, 0xFFA88D5C, 0xFFEADFC6},
      {true, false, 0, 0xFF2E2826, 0xFF262120, 0xFF4D433B, 0xFF6F655A},
      {true, false, 5, 0xFF2E2826, 0xFF262120, 0xFF4D433B, 0xFF6F655A},  // no hover while disabled
      {false, false, 5, 0xFF2E2826, 0xFF262120, 0xFF4D433B, 0xFF6F655A},
      // While the START GAME requests run the button shows that it takes no press.
      {false, true, 5, 0xFF2E2826, 0xFF262120, 0xFF4D433B, 0xFF6F655A, true},
  };
  for (float s : {1.0f, 1.5f}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "busy " << c.busy << " ok " << c.succeeded << " hover "
                                      << c.hover << " scale " << s);
      SetBoard(c.busy, c.succeeded);
      state.hoverAction = c.hover;
      state.gameStarting = c.starting;
      Paint(s);
      const RectF button{596 * s, 418 * s, 236 * s, 76 * s};
      const CanvasOp* fill = PathAt(CanvasOp::Kind::FillPath, button);
      const CanvasOp* border = PathAt(CanvasOp::Kind::DrawPath, button);
      ASSERT_TRUE(fill && border);
      EXPECT_FLOAT_EQ(fill->radius, 4 * s);
      ASSERT_EQ(fill->brush.kind, Brush::Kind::Linear);
      EXPECT_EQ(fill->brush.fromColor, c.top);
      EXPECT_EQ(fill->brush.toColor, c.bottom);
      // The gradient has to span the button from its top edge to its bottom edge, at scale 1.5
      // from y 627 to 741.
      EXPECT_FLOAT_EQ(fill->brush.from.y, button.y);
      EXPECT_FLOAT_EQ(fill->brush.to.y, button.y + button.height);
      EXPECT_EQ(border->pen.color, c.border);
      EXPECT_FLOAT_EQ(border->pen.width, 1.5f * s);
      const CanvasOp* caption = canvas.FindText(LocalText(Text::StartGame));
      ASSERT_TRUE(caption);
      EXPECT_EQ(caption->color, c.caption);
      EXPECT_EQ(caption->family, u"Palatino Linotype");
      EXPECT_FLOAT_EQ(caption->rect.x, 606 * s);
    }
  }
}

// Progress counts per mille and the percentage is cut, not rounded: 9 gives 0%, 10 gives 1% and
// 995 gives 99%. An idle board shows no percentage, even at 1000.
TEST_F(ScreenPaintTest, PercentageShowsOnlyWhileARunIsBusy) {
  struct Case {
    bool busy;
    int32_t progress;
    const char16_t* text;  // null: no percentage
  } cases[] = {
      {true, 0, u"0%"},      {true, 9, u"0%"},     {true, 10, u"1%"},
      {true, 995, u"99%"},   {true, 1000, u"100%"}, {false, 1000, nullptr},
      {false, 400, nullptr},
  };
  for (const Case& c : cases) {
    SetBoard(c.busy, !c.busy, c.progress);
    Paint(1.5f);
    const auto texts = canvas.TextsAt(508 * 1.5f, 422 * 1.5f);
    if (!c.text) {
      EXPECT_TRUE(texts.empty()) << c.progress;
      continue;
    }
    ASSERT_EQ(texts.size(), 1u) << c.progress;
    EXPECT_EQ(texts[0]->text, c.text);
    EXPECT_EQ(texts[0]->align, TextAlign::Far);
  }
}

// The track is 540 by 22 and the fill stays 2 units inside it on each side, which leaves 536 by 18
// at 1000 per mille. At 5 per mille that is 536 * 0.005 = 2.68, and at scale 1.5 it is 4.02.
TEST_F(ScreenPaintTest, ProgressFillGrowsInsideTheTrack) {
  struct Case {
    float scale;
    int32_t progress;
    float width;  // device pixels; 0 means no fill at all
  } cases[] = {
      {1.0f, 0, 0},    {1.0f, 5, 2.68f}, {1.0f, 500, 268}, {1.0f, 1000, 536},
      {1.5f, 1000, 804}, {1.5f, 5, 4.02f},
  };
  for (const Case& c : cases) {
    SetBoard(true, false, c.progress);
    Paint(c.scale);
    const float s = c.scale;
    std::vector<const CanvasOp*> fills;
    for (const CanvasOp* op : Ops(CanvasOp::Kind::FillPath)) {
      // The corner radius tells the progress fill from other filled paths, such as START GAME with
      // 4 and the title bar buttons with 5.
      if (op->radius == 2 * s) fills.push_back(op);
    }
    if (c.width == 0) {
      EXPECT_TRUE(fills.empty()) << c.progress;
      continue;
    }
    ASSERT_EQ(fills.size(), 1u) << c.progress;
    const CanvasOp& f = *fills[0];
    EXPECT_FLOAT_EQ(f.rect.x, 30 * s);
    EXPECT_FLOAT_EQ(f.rect.y, 454 * s);
    EXPECT_NEAR(f.rect.width, c.width, 1e-3) << c.progress;
    EXPECT_FLOAT_EQ(f.rect.height, 18 * s);
    EXPECT_EQ(f.brush.fromColor, 0xFFC9AD74u);
    EXPECT_EQ(f.brush.toColor, 0xFF8A7350u);
    // The track's border is drawn after the fill, so it stays on top.
    const CanvasOp* border = PathAt(CanvasOp::Kind::DrawPath, RectF{28 * s, 452 * s, 540 * s, 22 * s});
    ASSERT_TRUE(border);
    // Both pointers lead into canvas.ops, so the higher address is the operation drawn later.
    EXPECT_GT(border, &f);
  }
}

TEST_F(ScreenPaintTest, PictureCoversTheBandCutAtTheBottom) {
  // A null handle is enough for the recording canvas. What leaves the picture out is a null
  // pointer to it, as in the last paint of this test.
  const CanvasImage picture{nullptr, 1672, 941};
  Paint(1.0f, &picture);
  const auto images = Ops(CanvasOp::Kind::Image);
  ASSERT_EQ(images.size(), 1u);
  const CanvasOp& image = *images[0];
  EXPECT_FLOAT_EQ(image.rect.y, 44);
  EXPECT_FLOAT_EQ(image.rect.width, 860);
  EXPECT_FLOAT_EQ(image.rect.height, 356);
  EXPECT_NEAR(image.source.x, 0, 1e-3);
  EXPECT_NEAR(image.source.width, 1672, 1e-2);
  // The width sets the scale, so the band's 356 pixels take 356 * 1672 / 860 = 692.1 of the
  // picture's 941 rows.
  EXPECT_NEAR(image.source.height, 692.1f, 0.1f);

  // A narrow picture is cut equally on both sides instead.
  const CanvasImage tall{nullptr, 400, 1000};
  Paint(1.0f, &tall);
  // The list is a temporary, but its pointers lead into canvas.ops, so cut stays usable until the
  // next paint.
  const CanvasOp& cut = *Ops(CanvasOp::Kind::Image)[0];
  const float k = 860.0f / 400;
  // The full width is used here too: each source pixel becomes 2.15 wide, and 356 / 2.15 = 165.6
  // of the 1000 rows are shown.
  EXPECT_NEAR(cut.source.width, 400, 1e-3);
  EXPECT_NEAR(cut.source.height, 356 / k, 1e-3);

  Paint(1.0f, nullptr);
  EXPECT_TRUE(Ops(CanvasOp::Kind::Image).empty());
}

TEST_F(ScreenPaintTest, StatusLineIsNeverShrunkAndStopsBeforeThePercentage) {
  const std::u16string longText(300, u'x');
  SetBoard(true, false, 420, longText);
  // At em 19.5 the 300 units measure 300 * 9.75 = 2925 pixels, far more than the box holds, so a
  // line that shrank would show a smaller em.
  Paint(1.5f);
  const CanvasOp* status = canvas.FindText(longText);
  ASSERT_TRUE(status);
  EXPECT_FLOAT_EQ(status->emPixels, 13 * 1.5f);
  // 508 is where the percentage box starts, so the two boxes meet without overlapping.
  EXPECT_FLOAT_EQ(status->rect.x + status->rect.width, 508 * 1.5f);
  EXPECT_EQ(status->color, 0xFFD9CCB0u);
}

// Value boxes start where the left arrow ends: 258 + 26 = 284 and 566 + 26 = 592. Rates are kept
// in KiB/s: 5120 / 1024 reads as 5 MB/s, 3000 / 1024 = 2.93 as 2.9 MB/s, while 750 stays in KB/s.
TEST_F(ScreenPaintTest, PanelShowsTheSettingsValues) {
  state.panelOpen = true;
  struct Case {
    const char* name;
    std::function<void(GameSettings&)> edit;
    float x, y;  // where the value box starts, logical
    std::u16string expected;
  } cases[] = {
      {"resolution", [](auto&) {}, 284, 182, u"1024 \u00D7 768"},
      {"windowed", [](auto&) {}, 284, 218, LocalText(Text::Windowed)},
      {"fullscreen", [](auto& s) { s.windowed = false; }, 284, 218, LocalText(Text::Fullscreen)},
      {"shadows", [](auto&) {}, 284, 328, LocalText(Text::ShadowOff + 3)},
      {"distance", [](auto&) {}, 284, 364, LocalText(Text::ViewDistance + 2)},
      {"language", [](auto& s) { s.languageIndex = 2; }, 592, 328, LanguageTable[2].name},
      {"no language files", [](auto& s) { s.languages.clear(); }, 592, 328, u"-"},
      {"normal font", [](auto&) {}, 592, 364, LocalText(Text::FontNormal)},
      {"large font", [](auto& s) { s.largeFont = 1; }, 592, 364, LocalText(Text::FontLarge)},
      {"music label", [](auto&) {}, 442, 182, FormatWide(u"%s   37%%", LocalText(Text::Music))},
      {"effects label", [](auto&) {}, 442, 218, FormatWide(u"%s   0", LocalText(Text::Effects))},
      {"speed limit label", [](auto&) {}, 442, 254, LocalText(Text::SpeedLimit)},
      {"no speed limit", [](auto& s) { s.maxRateKiB = 0; }, 592, 254, LocalText(Text::SpeedLimitOff)},
      {"a step", [](auto& s) { s.maxRateKiB = 5120; }, 592, 254, u"5 MB/s"},
      {"the highest step", [](auto& s) { s.maxRateKiB = 51200; }, 592, 254, u"50 MB/s"},
      {"an operator's whole MB/s", [](auto& s) { s.maxRateKiB = 3072; }, 592, 254, u"3 MB/s"},
      {"an operator's KiB/s", [](auto& s) { s.maxRateKiB = 750; }, 592, 254, u"750 KB/s"},
      {"an operator's between steps", [](auto& s) { s.maxRateKiB = 3000; }, 592, 254, u"2.9 MB/s"},
      {"an operator's above the steps", [](auto& s) { s.maxRateKiB = 102400; }, 592, 254, u"100 MB/s"},
  };
  for (const Case& c : cases) {
    // Each row starts again from the sample values, so an edit does not leak into the next row.
    Settings = SampleSettings();
    c.edit(Settings);
    Paint(1.0f);
    const auto texts = canvas.TextsAt(c.x, c.y);
    ASSERT_FALSE(texts.empty()) << c.name;
    EXPECT_EQ(texts.back()->text, c.expected) << c.name;
  }
}

TEST_F(ScreenPaintTest, PanelBuildTextAndCheckBox) {
  state.panelOpen = true;
  SetBoard(false, true, 1000, u"Ready", u"1234  winter patch");
  Paint(1.0f);
  auto texts = canvas.TextsAt(274, 436);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0]->text, std::u16string(LocalText(Text::Build)) + u" 1234  winter patch");
  SetBoard(false, true, 1000, u"Ready", u"");
  Paint(1.0f);
  texts = canvas.TextsAt(274, 436);
  ASSERT_EQ(texts.size(), 1u);
  // An empty build string drops the label as well, yet a text operation with empty text is still
  // recorded.
  EXPECT_EQ(texts[0]->text, u"");

  Settings.softwareCursor = true;
  Paint(1.0f);
  const CanvasOp* box = PathAt(CanvasOp::Kind::FillRect, RectF{398, 259, 20, 20});
  ASSERT_TRUE(box);
  EXPECT_EQ(box->brush.color, 0xFF6D5A3Cu);
  EXPECT_TRUE(canvas.FindText(u"\uE73E"));
  Settings.softwareCursor = false;
  Paint(1.0f);
  EXPECT_EQ(PathAt(CanvasOp::Kind::FillRect, RectF{398, 259, 20, 20})->brush.color, 0xFF1D1816u);
  EXPECT_FALSE(canvas.FindText(u"\uE73E"));
}

// The track runs from 574 to 718, which is 144 units. At scale 1.5 a volume of 37 puts the knob's
// centre at 861 + 216 * 0.37 = 940.92, and a volume of 0 puts it at 861, the start of the track.
TEST_F(ScreenPaintTest, SliderKnobSitsAtTheValueAndLightsWhileDragged) {
  state.panelOpen = true;
  Settings.musicVolume = 37;
  Settings.effectsVolume = 0;
  state.pressedAction = UiAction::MusicSlider;
  const float s = 1.5f;
  Paint(s);
  const auto knobs = Ops(CanvasOp::Kind::Ellipse);
  ASSERT_EQ(knobs.size(), 2u);
  const float x0 = 574 * s;
  EXPECT_NEAR(knobs[0]->rect.x + knobs[0]->rect.width / 2, x0 + 144 * s * 0.37f, 1e-3);
  // 197 is the middle of the music row, 182 + 15; the effects row has its middle at 218 + 15 =
  // 233.
  EXPECT_NEAR(knobs[0]->rect.y + knobs[0]->rect.height / 2, 197 * s, 1e-3);
  EXPECT_FLOAT_EQ(knobs[0]->rect.width, 14 * s);
  EXPECT_EQ(knobs[0]->brush.color, 0xFFF3E6C8u);
  EXPECT_NEAR(knobs[1]->rect.x + knobs[1]->rect.width / 2, x0, 1e-3);
  EXPECT_EQ(knobs[1]->brush.color, 0xFFD9C49Au);
  // The effects row at 0 draws its track and no filled part.
  int effectsLines = 0;
  for (const CanvasOp* line : Ops(CanvasOp::Kind::Line)) {
    if (line->from.y == 233 * s) {
      ++effectsLines;
      EXPECT_EQ(line->pen.color, 0xFF4D4138u);
      EXPECT_TRUE(line->pen.roundCaps);
      EXPECT_FLOAT_EQ(line->to.x, 718 * s);
    }
  }
  EXPECT_EQ(effectsLines, 1);
}

// The em size falls in steps of 5% of the wanted size until the text fits, but not below 70%. 21
// units measure 105 at em 10 and 99.75 at 9.5, so 9.5 is taken; 27 units need em 7, where they
// measure 94.5; 200 units overflow even at 7 and stay there.
TEST_F(ScreenPaintTest, TextShrinksInStepsToSeventyPercent) {
  HitRegions regions;
  Painter p{canvas, 1.0f, regions};
  struct Case {
    size_t units;
    float em;  // with em 10 each unit is 5 wide against a box of 100
  } cases[] = {{20, 10}, {21, 9.5f}, {25, 8}, {26, 7.5f}, {27, 7}, {200, 7}};
  for (const Case& c : cases) {
    canvas.ops.clear();
    const std::u16string text(c.units, u'a');
    DrawTextBox(p, text, 10, RectF{0, 0, 100, 20}, 0x123456, 0, TextAlign::Near, u"Segoe UI",
                true);
    ASSERT_EQ(canvas.ops.size(), 1u);
    EXPECT_NEAR(canvas.ops[0].emPixels, c.em, 1e-4) << c.units;
    // The colour was passed without alpha and comes out opaque.
    EXPECT_EQ(canvas.ops[0].color, 0xFF123456u);
  }
  canvas.ops.clear();
  // The last argument turns shrinking off: the text measures 1000 against a box of 100 and still
  // keeps em 10.
  DrawTextBox(p, std::u16string(200, u'a'), 10, RectF{0, 0, 100, 20}, 0, 0, TextAlign::Near,
              u"Segoe UI", false);
  EXPECT_FLOAT_EQ(canvas.ops[0].emPixels, 10);
}

TEST_F(ScreenPaintTest, IconButtonsCoverTheirScaledSquareAndLightUnderThePointer) {
  const float s = 1.25f;
  struct Case {
    int32_t hover;
    Argb fill, border, glyph;
  } cases[] = {
      {4, 0xFF8C2B22, 0xFFA08A62, 0xFFF3E6C8},  // the close button turns red
      {0, 0xFF2C2522, 0xFF5A4C40, 0xFFC9B994},
  };
  for (const Case& c : cases) {
    state.hoverAction = c.hover;
    Paint(s);
    // The logical square 816, 6, 32, 32 times 1.25.
    const RectF square{1020, 7.5f, 40, 40};
    EXPECT_EQ(HitTest(state.regions, false, 1020, 8), UiAction::Close);
    EXPECT_EQ(HitTest(state.regions, false, 1059, 47), UiAction::Close);
    // The left edge belongs to the button but the right edge does not: 1020 hits, and 1020 + 40 =
    // 1060 is already outside.
    EXPECT_EQ(HitTest(state.regions, false, 1060, 20), UiAction::None);
    const CanvasOp* fill = PathAt(CanvasOp::Kind::FillPath, square);
    ASSERT_TRUE(fill);
    EXPECT_EQ(fill->brush.color, c.fill);
    EXPECT_FLOAT_EQ(fill->radius, 5 * s);
    EXPECT_EQ(PathAt(CanvasOp::Kind::DrawPath, square)->pen.color, c.border);
    const CanvasOp* glyph = PathAt(CanvasOp::Kind::Glyph, square);
    ASSERT_TRUE(glyph);
    EXPECT_EQ(glyph->text, u"\uE8BB");
    EXPECT_EQ(glyph->brush.color, c.glyph);
    EXPECT_FLOAT_EQ(glyph->emPixels, 14 * s);
  }
  // Other buttons only lighten.
  state.hoverAction = 1;
  Paint(1.0f);
  EXPECT_EQ(PathAt(CanvasOp::Kind::FillPath, RectF{12, 6, 32, 32})->brush.color, 0xFF4A3F37u);
}

}  // namespace
