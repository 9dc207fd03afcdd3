// The drawing surface the window paints on. Paint code stays portable by
// drawing only through this interface: GDI+ on Windows, a recording canvas in
// the tests. Every coordinate is in device pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

using Argb = uint32_t;  // 0xAARRGGBB

struct RectF {
  float x = 0, y = 0, width = 0, height = 0;
};

struct PointF {
  float x = 0, y = 0;
};

// A solid colour, or a linear gradient between two points (tile wrap).
struct Brush {
  enum class Kind { Solid, Linear };
  Kind kind = Kind::Solid;
  Argb color = 0;  // Solid
  PointF from, to;  // Linear
  Argb fromColor = 0, toColor = 0;

  static Brush Solid(Argb color) { return Brush{Kind::Solid, color, {}, {}, 0, 0}; }
  static Brush Linear(PointF from, Argb fromColor, PointF to, Argb toColor) {
    return Brush{Kind::Linear, 0, from, to, fromColor, toColor};
  }
};

struct Pen {
  Argb color = 0;
  float width = 1;
  bool roundCaps = false;  // round start and end caps
};

// A closed figure of four 90-degree arcs of diameter 2 * radius at the corners
// of rect (top-left from 180 degrees, top-right from 270, bottom-right from 0,
// bottom-left from 90), alternate fill mode.
struct RoundedRect {
  RectF rect;
  float radius = 0;
};

enum class TextAlign { Near = 0, Centre = 1, Far = 2 };

struct Font {
  const char16_t* family = u"";
  float emPixels = 0;  // already multiplied by the scale
  int style = 0;       // 0 regular, 1 bold
};

// A decoded picture the platform owns; handle is the platform's object.
struct CanvasImage {
  void* handle = nullptr;
  uint32_t width = 0, height = 0;
};

class Canvas {
 public:
  virtual ~Canvas() = default;

  virtual void FillRect(const RectF& rect, const Brush& brush) = 0;
  virtual void DrawRect(const RectF& rect, const Pen& pen) = 0;
  virtual void FillPath(const RoundedRect& path, const Brush& brush) = 0;
  virtual void DrawPath(const RoundedRect& path, const Pen& pen) = 0;
  virtual void DrawLine(PointF from, PointF to, const Pen& pen) = 0;
  virtual void FillEllipse(const RectF& rect, const Brush& brush) = 0;
  virtual void DrawEllipse(const RectF& rect, const Pen& pen) = 0;
  // Straight segments through the points in turn; a pen with round caps also
  // joins them round.
  virtual void DrawLines(const PointF* points, size_t count, const Pen& pen) = 0;

  // Width of the text on one line, measured without a layout box or format.
  virtual float MeasureTextWidth(std::u16string_view text, const Font& font) = 0;
  // One line in the box: never wrapped, centred vertically, horizontally as
  // asked, cut with an ellipsis when too wide. The colour is opaque ARGB.
  virtual void DrawTextLine(std::u16string_view text, const Font& font, const RectF& box,
                            TextAlign align, Argb color) = 0;
  // The glyph's outline, centred in the square by its ink bounds (not by the
  // font's side bearings), filled with the brush.
  virtual void FillGlyph(char16_t glyph, const Font& font, const RectF& square,
                         const Brush& brush) = 0;
  // The part source (image pixels) of the image, scaled into dest.
  virtual void DrawImage(const CanvasImage& image, const RectF& dest, const RectF& source) = 0;
};
