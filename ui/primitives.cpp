/*
 * Draws the launcher's buttons, setting rows and headings on the canvas and, for those that can be
 * clicked, adds their rectangle to p.regions in device pixels. The row, header and icon-button
 * functions take positions on the logical grid and convert them with Scaled, while DrawTextBox,
 * DrawIconInBox and DrawTextButton expect a rectangle that is already scaled. Hover colours come
 * from comparing p.hoverAction with the widget's own action, so nothing here remembers state
 * between paints. Text that may be too long passes through ShrinkFactor before it is drawn.
 */
#include "ui/primitives.h"

#include <string>

namespace {

// Sets the alpha byte of a 0xRRGGBB colour: 0xC9BDA3 becomes 0xFFC9BDA3. Colours passed straight
// to a Brush or Pen must carry their alpha already.
constexpr Argb Opaque(uint32_t rgb) { return 0xFF000000u | rgb; }

// The outline comes second so that the fill does not cover its inner half; its width is one
// logical pixel.
void FillAndOutline(Painter& p, const RoundedRect& path, Argb fill, Argb border) {
  p.canvas.FillPath(path, Brush::Solid(fill));
  p.canvas.DrawPath(path, Pen{border, p.scale});
}

void DrawRowLabel(Painter& p, std::u16string_view label, float x, float y, float width) {
  DrawTextBox(p, label, 13, Scaled(p, x, y, width, 30), 0xC9BDA3, 0, TextAlign::Near,
              p.fonts.text.c_str(), true);
}

}  // namespace

// At scale 1.5 the logical box (124, 10, 160, 30) becomes (186, 15, 240, 45). Nothing is rounded,
// so edges can fall between device pixels.
RectF Scaled(const Painter& p, float x, float y, float width, float height) {
  return RectF{x * p.scale, y * p.scale, width * p.scale, height * p.scale};
}

RoundedRect RoundedRectPath(const RectF& rect, float radius) { return RoundedRect{rect, radius}; }

float ShrinkFactor(Painter& p, std::u16string_view text, float emPixels, int style,
                   const char16_t* family, float width) {
  // Counted in whole steps so that the six tries are exactly 1.00 to 0.75.
  for (int step = 0; step < 6; ++step) {
    const float f = 1.0f - 0.05f * static_cast<float>(step);
    const Font font{family, f * emPixels, style};
    if (p.canvas.MeasureTextWidth(text, font) <= width) return f;
  }
  // This last size is returned without being measured, so the text may still be wider than the
  // box.
  return 0.70f;
}

void DrawTextBox(Painter& p, std::u16string_view text, float size, const RectF& box,
                 uint32_t color, int style, TextAlign align, const char16_t* family,
                 bool shrink) {
  float em = size * p.scale;
  // The size is scaled before measuring because box.width is in device pixels too.
  if (shrink) em *= ShrinkFactor(p, text, em, style, family, box.width);
  p.canvas.DrawTextLine(text, Font{family, em, style}, box, align, Opaque(color));
}

void DrawIconInBox(Painter& p, Icon icon, float size, const RectF& box, uint32_t color) {
  if (p.fonts.drawnIcons) {
    DrawDrawnIcon(p.canvas, icon, box, size * p.scale, Opaque(color));
  } else {
    // No shrinking here, so a glyph keeps its size even in a narrow box such as the 26 wide
    // selector arrows.
    DrawTextBox(p, std::u16string(1, IconGlyph(icon)), size, box, color, 0, TextAlign::Centre,
                p.fonts.icons.c_str(), false);
  }
}

void DrawIconButton(Painter& p, int32_t action, float x, float y, Icon icon, bool danger) {
  const RectF r = Scaled(p, x, y, 32, 32);
  p.regions.push_back({r.x, r.y, r.width, r.height, action});
  const bool hovered = p.hoverAction == action;
  // The danger flag changes the fill under the pointer and nothing else; at rest both kinds look
  // alike.
  const Argb fill = hovered ? (danger ? 0xFF8C2B22 : 0xFF4A3F37) : 0xFF2C2522;
  FillAndOutline(p, RoundedRectPath(r, 5 * p.scale), fill, hovered ? 0xFFA08A62 : 0xFF5A4C40);
  const Argb ink = hovered ? 0xFFF3E6C8 : 0xFFC9B994;
  if (p.fonts.drawnIcons) {
    DrawDrawnIcon(p.canvas, icon, r, 14 * p.scale, ink);
  } else {
    p.canvas.FillGlyph(IconGlyph(icon), Font{p.fonts.icons.c_str(), 14 * p.scale, 0}, r,
                       Brush::Solid(ink));
  }
}

void DrawTextButton(Painter& p, int32_t action, const RectF& rect, std::u16string_view caption,
                    bool primary) {
  p.regions.push_back({rect.x, rect.y, rect.width, rect.height, action});
  const bool hovered = p.hoverAction == action;
  const Argb fill = primary ? (hovered ? 0xFF5A4A34 : 0xFF463A2B)
                            : (hovered ? 0xFF3C332D : 0xFF2C2522);
  FillAndOutline(p, RoundedRectPath(rect, 4 * p.scale), fill,
                 primary || hovered ? 0xFFA08A62 : 0xFF5A4C40);
  // Leaves 6 logical pixels free at each side, so a caption in a 130 wide button starts to shrink
  // beyond 118.
  const RectF box{rect.x + 6 * p.scale, rect.y, rect.width - 12 * p.scale, rect.height};
  DrawTextBox(p, caption, 13, box, hovered ? 0xF3E6C8 : 0xD9CCB0, 0, TextAlign::Centre,
              p.fonts.text.c_str(), true);
}

void DrawSelectorRow(Painter& p, std::u16string_view label, float x, float y,
                     std::u16string_view value, int32_t prevAction, int32_t nextAction) {
  DrawRowLabel(p, label, x, y, 120);
  const RectF box = Scaled(p, x + 124, y, 160, 30);
  p.canvas.FillRect(box, Brush::Solid(0xFF1D1816));
  p.canvas.DrawRect(box, Pen{0xFF4D4138, p.scale});
  const RectF prev = Scaled(p, x + 124, y, 26, 30);
  // Both arrows lie inside the value box: the left one covers x + 124 to x + 150, the right one x
  // + 258 to x + 284. The 108 between them is left for the value text.
  const RectF next = Scaled(p, x + 124 + 160 - 26, y, 26, 30);
  p.regions.push_back({prev.x, prev.y, prev.width, prev.height, prevAction});
  p.regions.push_back({next.x, next.y, next.width, next.height, nextAction});
  DrawIconInBox(p, Icon::ChevronLeft, 10, prev,
                p.hoverAction == prevAction ? 0xF3E6C8 : 0x9A8A6C);
  DrawIconInBox(p, Icon::ChevronRight, 10, next,
                p.hoverAction == nextAction ? 0xF3E6C8 : 0x9A8A6C);
  DrawTextBox(p, value, 13, Scaled(p, x + 150, y, 108, 30), 0xEADFC6, 0, TextAlign::Centre,
              p.fonts.text.c_str(), true);
}

void DrawSliderRow(Painter& p, std::u16string_view label, float x, float y, float t,
                   int32_t action) {
  DrawRowLabel(p, label, x, y, 120);
  const RectF box = Scaled(p, x + 124, y, 160, 30);
  p.regions.push_back({box.x, box.y, box.width, box.height, action});
  // The track runs from x + 132 to x + 276. DragSlider turns the pointer back into a value with
  // kTrackLeft and kTrackLength, so these numbers and those must change together.
  const float x0 = (x + 132) * p.scale;
  const float x1 = (x + 276) * p.scale;
  const float ym = (y + 15) * p.scale;
  p.canvas.DrawLine({x0, ym}, {x1, ym}, Pen{0xFF4D4138, 4 * p.scale, true});
  // The knob's centre: t = 0.5 gives x + 204 in logical pixels. At t = 0 the coloured part of the
  // track is left out.
  const float k = x0 + (x1 - x0) * t;
  if (k > x0) p.canvas.DrawLine({x0, ym}, {k, ym}, Pen{0xFFB79A63, 4 * p.scale, true});
  const float d = 14 * p.scale;
  // pressedAction keeps the knob lit during a drag after OnMouseLeave has cleared the hover.
  const bool lit = p.hoverAction == action || p.pressedAction == action;
  p.canvas.FillEllipse(RectF{k - d / 2, ym - d / 2, d, d},
                       Brush::Solid(lit ? 0xFFF3E6C8 : 0xFFD9C49A));
}

void DrawCheckboxRow(Painter& p, std::u16string_view label, float x, float y, bool checked) {
  DrawRowLabel(p, label, x, y, 250);
  const RectF row = Scaled(p, x, y, 284, 30);
  // The action is fixed, so a second row made with this function would toggle the software cursor
  // as well.
  p.regions.push_back({row.x, row.y, row.width, row.height, UiAction::SoftwareCursor});
  const RectF box = Scaled(p, x + 264, y + 5, 20, 20);
  p.canvas.FillRect(box, Brush::Solid(checked ? 0xFF6D5A3C : 0xFF1D1816));
  p.canvas.DrawRect(
      box, Pen{p.hoverAction == UiAction::SoftwareCursor ? 0xFFA08A62 : 0xFF5A4C40, p.scale});
  if (checked) DrawIconInBox(p, Icon::Check, 12, box, 0xF3E6C8);
}

void DrawSectionHeader(Painter& p, std::u16string_view title, float x, float y) {
  DrawTextBox(p, title, 12, Scaled(p, x, y, 284, 22), 0xB79A63, 1, TextAlign::Near,
              p.fonts.text.c_str(), false);
  p.canvas.DrawLine({x * p.scale, (y + 22) * p.scale}, {(x + 284) * p.scale, (y + 22) * p.scale},
                    Pen{0xFF4D4138, p.scale});
}
