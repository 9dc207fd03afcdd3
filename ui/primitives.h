// The widgets the main screen and the settings panel are built from. Widgets
// that can be clicked register their HitRegion in the same call that draws
// them, so what is drawn and what is clickable never disagree.
#pragma once

#include <string_view>

#include "ui/canvas.h"
#include "ui/hit_regions.h"
#include "ui/icons.h"
#include "ui/ui_fonts.h"

// Where and how one paint draws: the canvas, the scale from the 860 x 540
// logical grid to device pixels, the regions being rebuilt, and the pointer
// state that picks hover colours, and the font families chosen at start.
struct Painter {
  Canvas& canvas;
  float scale = 1.0f;
  HitRegions& regions;
  int32_t hoverAction = 0;
  int32_t pressedAction = 0;
  const UiFonts& fonts = NamedUiFonts();
};

// A logical rectangle in device pixels.
RectF Scaled(const Painter& p, float x, float y, float width, float height);

// The rounded rectangle of rect (device pixels) with corners of the radius.
RoundedRect RoundedRectPath(const RectF& rect, float radius);

// The size factor that lets the text fit the width: 1.00 down to 0.75 in
// steps of 0.05, the first whose measured width is not larger; 0.70 when none.
float ShrinkFactor(Painter& p, std::u16string_view text, float emPixels, int style,
                   const char16_t* family, float width);

// One line of text in box (device pixels); size is logical, color 0xRRGGBB
// drawn opaque. With shrink the font first shrinks to fit (down to 70 %);
// text still too wide ends in an ellipsis.
void DrawTextBox(Painter& p, std::u16string_view text, float size, const RectF& box,
                 uint32_t color, int style, TextAlign align, const char16_t* family,
                 bool shrink);

// The icon in box (device pixels) at the size its glyph has at size logical
// pixels, colour 0xRRGGBB drawn opaque: the glyph centred as text, or drawn.
void DrawIconInBox(Painter& p, Icon icon, float size, const RectF& box, uint32_t color);

// A 32 x 32 title-bar button at logical (x, y) with an icon; a danger button
// turns red under the pointer.
void DrawIconButton(Painter& p, int32_t action, float x, float y, Icon icon, bool danger);

// A captioned button in rect (device pixels); a primary one has a lit border.
void DrawTextButton(Painter& p, int32_t action, const RectF& rect, std::u16string_view caption,
                    bool primary);

// A label and a 160 x 30 value box with an arrow at each end.
void DrawSelectorRow(Painter& p, std::u16string_view label, float x, float y,
                     std::u16string_view value, int32_t prevAction, int32_t nextAction);

// A label (already carrying the value) and a track whose knob sits at t (0..1).
void DrawSliderRow(Painter& p, std::u16string_view label, float x, float y, float t,
                   int32_t action);

// A label and a check box; label and box together toggle the software cursor.
void DrawCheckboxRow(Painter& p, std::u16string_view label, float x, float y, bool checked);

// A bold title over a rule 284 wide.
void DrawSectionHeader(Painter& p, std::u16string_view title, float x, float y);
