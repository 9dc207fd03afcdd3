// Drawing in Windows' high-contrast mode: a canvas that passes every call on
// to the real one in the system's colours instead of the artwork's. Dark
// fills become the window background, light fills (the progress, a ticked
// box, a slider's knob) the highlight, every line and text the window text,
// dim texts (a disabled caption) the grey text, the focus ring the highlight;
// pictures and see-through shades are left out. What is drawn on a
// highlighted fill (the tick in its box) takes the highlighted text colour,
// as Windows draws on its own highlight. The layout does not change.
#pragma once

#include <vector>

#include "ui/canvas.h"

// The system colours the window draws with, 0xRRGGBB.
struct ContrastColors {
  uint32_t window = 0x000000;
  uint32_t windowText = 0xFFFFFF;
  uint32_t highlight = 0x1AEBFF;
  uint32_t grayText = 0x3FF23F;
  uint32_t highlightText = 0x000000;  // ink on the highlight
};

class HighContrastCanvas final : public Canvas {
 public:
  HighContrastCanvas(Canvas& target, const ContrastColors& colors)
      : target_(target), colors_(colors) {}

  void FillRect(const RectF& rect, const Brush& brush) override;
  void DrawRect(const RectF& rect, const Pen& pen) override;
  void FillPath(const RoundedRect& path, const Brush& brush) override;
  void DrawPath(const RoundedRect& path, const Pen& pen) override;
  void DrawLine(PointF from, PointF to, const Pen& pen) override;
  void FillEllipse(const RectF& rect, const Brush& brush) override;
  void DrawEllipse(const RectF& rect, const Pen& pen) override;
  void DrawLines(const PointF* points, size_t count, const Pen& pen) override;
  float MeasureTextWidth(std::u16string_view text, const Font& font) override;
  void DrawTextLine(std::u16string_view text, const Font& font, const RectF& box,
                    TextAlign align, Argb color) override;
  void FillGlyph(char16_t glyph, const Font& font, const RectF& square,
                 const Brush& brush) override;
  void DrawImage(const CanvasImage& image, const RectF& dest, const RectF& source) override;

  // The colour a fill of the artwork takes; false when the fill is left out.
  bool FillColor(const Brush& brush, Argb* color) const;
  Argb PenColor(const Pen& pen) const;
  Argb TextColor(Argb color) const;

 private:
  // The ink colour on whatever lies under the box: the highlighted text colour
  // on a highlighted fill, else the given one.
  Argb OnHighlight(const RectF& box, Argb color) const;
  void Fill(const RectF& box, Argb color);

  Canvas& target_;
  ContrastColors colors_;
  std::vector<RectF> highlighted_;  // the highlighted fills drawn so far
};

// The focus ring's colour, which high contrast draws in the highlight colour.
constexpr Argb kFocusRingColor = 0xFFF2D694;
