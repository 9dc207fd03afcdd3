/*
 * Recolours fills, lines and text by the alpha and luminance of the colour given, then forwards
 * them to target_ with the same geometry. FillColor, PenColor and TextColor make the choice; Fill
 * remembers in highlighted_ which rectangles were filled with the highlight, and OnHighlight
 * consults that list for polylines, text and glyphs. The result therefore depends on drawing
 * order: a background must be filled before the ink that lies on it.
 */
#include "ui/high_contrast_canvas.h"

#include <algorithm>

namespace {

constexpr Argb Opaque(uint32_t rgb) { return 0xFF000000u | (rgb & 0xFFFFFFu); }

// Weighs the raw channel bytes into 0 to 1 and ignores alpha. Grey 0x555555 gives 85/255, about
// 0.333, just enough for a light fill; 0x545454 gives 0.329 and counts as dark.
float Luminance(Argb color) {
  const float r = static_cast<float>((color >> 16) & 0xFF);
  const float g = static_cast<float>((color >> 8) & 0xFF);
  const float b = static_cast<float>(color & 0xFF);
  return (0.2126f * r + 0.7152f * g + 0.0722f * b) / 255.0f;
}

uint32_t Alpha(Argb color) { return color >> 24; }

// Fills lighter than this carry a state (the progress, a ticked box, a knob).
constexpr float kLightFill = 0.33f;
// Texts darker than this are the artwork's dim ones (disabled, secondary).
constexpr float kDimText = 0.5f;
// Lines darker than this only set off the focus ring from the picture.
constexpr float kShadowLine = 0.1f;

// Touching edges count as inside; a box that sticks out at all does not.
bool Inside(const RectF& inner, const RectF& outer) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

RectF BoxOf(const PointF* points, size_t count) {
  if (count == 0) return {};
  float left = points[0].x, top = points[0].y, right = left, bottom = top;
  for (size_t i = 1; i < count; ++i) {
    left = std::min(left, points[i].x);
    top = std::min(top, points[i].y);
    right = std::max(right, points[i].x);
    bottom = std::max(bottom, points[i].y);
  }
  return RectF{left, top, right - left, bottom - top};
}

}  // namespace

Argb HighContrastCanvas::OnHighlight(const RectF& box, Argb color) const {
  for (const RectF& area : highlighted_)
    if (Inside(box, area)) return Opaque(colors_.highlightText);
  return color;
}

// Only areas lying wholly within the new fill are forgotten; one that is partly covered stays
// listed, and ink inside it keeps the highlighted text colour.
void HighContrastCanvas::Fill(const RectF& box, Argb color) {
  if (color == Opaque(colors_.highlight)) {
    highlighted_.push_back(box);
  } else {
    // A later background fill covers what was highlighted beneath it.
    std::vector<RectF> kept;
    for (const RectF& area : highlighted_)
      if (!Inside(area, box)) kept.push_back(area);
    highlighted_ = std::move(kept);
  }
}

bool HighContrastCanvas::FillColor(const Brush& brush, Argb* color) const {
  Argb sample = brush.color;
  if (brush.kind == Brush::Kind::Linear) {
    // A shade that fades to nothing lies over the picture, which is not drawn.
    if (Alpha(brush.fromColor) < 0x80 || Alpha(brush.toColor) < 0x80) return false;
    // The lighter end decides for the whole gradient: 0xFF202020 to 0xFFC0C0C0 is sampled as
    // 0xFFC0C0C0, about 0.75, and becomes the highlight.
    sample = Luminance(brush.fromColor) > Luminance(brush.toColor) ? brush.fromColor : brush.toColor;
  }
  // Alpha splits three ways: below 0x80 the fill is dropped, from 0x80 to 0xFE it becomes the
  // background however light it is, and only at 0xFF can it become the highlight.
  if (Alpha(sample) < 0x80) return false;
  // The dimming around the open panel is dark and see-through: it becomes the
  // background, so that the panel stands alone.
  *color = Luminance(sample) > kLightFill && Alpha(sample) == 0xFF ? Opaque(colors_.highlight)
                                                                    : Opaque(colors_.window);
  return true;
}

Argb HighContrastCanvas::PenColor(const Pen& pen) const {
  // This exact match must come before the luminance test and the default, which would draw the
  // light ring colour as ordinary window text.
  if (pen.color == kFocusRingColor) return Opaque(colors_.highlight);
  if (Luminance(pen.color) < kShadowLine) return Opaque(colors_.window);
  return Opaque(colors_.windowText);
}

Argb HighContrastCanvas::TextColor(Argb color) const {
  return Opaque(Luminance(color) < kDimText ? colors_.grayText : colors_.windowText);
}

void HighContrastCanvas::FillRect(const RectF& rect, const Brush& brush) {
  Argb color;
  if (!FillColor(brush, &color)) return;
  Fill(rect, color);
  target_.FillRect(rect, Brush::Solid(color));
}

void HighContrastCanvas::DrawRect(const RectF& rect, const Pen& pen) {
  target_.DrawRect(rect, Pen{PenColor(pen), pen.width, pen.roundCaps});
}

void HighContrastCanvas::FillPath(const RoundedRect& path, const Brush& brush) {
  Argb color;
  if (!FillColor(brush, &color)) return;
  Fill(path.rect, color);
  target_.FillPath(path, Brush::Solid(color));
}

void HighContrastCanvas::DrawPath(const RoundedRect& path, const Pen& pen) {
  target_.DrawPath(path, Pen{PenColor(pen), pen.width, pen.roundCaps});
}

void HighContrastCanvas::DrawLine(PointF from, PointF to, const Pen& pen) {
  target_.DrawLine(from, to, Pen{PenColor(pen), pen.width, pen.roundCaps});
}

void HighContrastCanvas::FillEllipse(const RectF& rect, const Brush& brush) {
  Argb color;
  // Ellipses are not recorded in highlighted_, so drawing one does not change the colour of later
  // ink.
  if (FillColor(brush, &color)) target_.FillEllipse(rect, Brush::Solid(color));
}

void HighContrastCanvas::DrawEllipse(const RectF& rect, const Pen& pen) {
  target_.DrawEllipse(rect, Pen{PenColor(pen), pen.width, pen.roundCaps});
}

void HighContrastCanvas::DrawLines(const PointF* points, size_t count, const Pen& pen) {
  // The bounding box of the points stands for the ink, so a tick must lie wholly within a
  // highlighted fill to take the highlighted text colour.
  const Argb color = OnHighlight(BoxOf(points, count), PenColor(pen));
  target_.DrawLines(points, count, Pen{color, pen.width, pen.roundCaps});
}

float HighContrastCanvas::MeasureTextWidth(std::u16string_view text, const Font& font) {
  return target_.MeasureTextWidth(text, font);
}

void HighContrastCanvas::DrawTextLine(std::u16string_view text, const Font& font,
                                      const RectF& box, TextAlign align, Argb color) {
  target_.DrawTextLine(text, font, box, align, OnHighlight(box, TextColor(color)));
}

void HighContrastCanvas::FillGlyph(char16_t glyph, const Font& font, const RectF& square,
                                   const Brush& brush) {
  const Argb color = OnHighlight(square, TextColor(brush.color | 0xFF000000u));
  target_.FillGlyph(glyph, font, square, Brush::Solid(color));
}

void HighContrastCanvas::DrawImage(const CanvasImage&, const RectF&, const RectF&) {
  // No artwork behind the texts in high contrast.
}
