// A canvas that keeps every call, so paint code can be checked without a
// screen. Text is measured as half the em size per UTF-16 unit.
#pragma once

#include <string>
#include <vector>

#include "ui/canvas.h"

struct CanvasOp {
  enum class Kind {
    FillRect, DrawRect, FillPath, DrawPath, Line, Ellipse, EllipseOutline, Lines, Text, Glyph, Image
  };
  Kind kind = Kind::FillRect;
  RectF rect;  // rectangle, path box, text box, glyph square, image destination
  float radius = 0;
  Brush brush;
  Pen pen;
  PointF from, to;
  std::vector<PointF> points;  // Lines
  std::u16string text;
  std::u16string family;
  float emPixels = 0;
  int style = 0;
  TextAlign align = TextAlign::Near;
  Argb color = 0;
  RectF source;
};

class RecordingCanvas : public Canvas {
 public:
  std::vector<CanvasOp> ops;

  static float TextWidth(std::u16string_view text, float emPixels) {
    return static_cast<float>(text.size()) * emPixels * 0.5f;
  }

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

  // The first text op whose text is exactly this, or null.
  const CanvasOp* FindText(std::u16string_view text) const;
  // Every text op whose box starts at this device point.
  std::vector<const CanvasOp*> TextsAt(float x, float y) const;
  // The stroked lines and outlines (of Line, Lines, EllipseOutline) whose ink,
  // pen width included, lies wholly inside box.
  std::vector<const CanvasOp*> StrokesInside(const RectF& box) const;
};

// The ink rectangle of stroked ops: their geometry grown by half the pen width.
RectF InkBounds(const std::vector<const CanvasOp*>& strokes);
