/*
 * Offers each icon either as a code point for the icon font or as strokes on a canvas.
 * DrawDrawnIcon sets up a Stroker, which turns em units around the box's centre into pixels, so
 * one set of numbers serves every size.
 */
#include "ui/icons.h"

#include <cmath>
#include <initializer_list>
#include <vector>

namespace {

constexpr float kPi = 3.14159265f;

// Every coordinate below is in em units around the box's centre.
struct Stroker {
  Canvas& canvas;
  PointF centre;
  float em;
  Pen pen;

  // Y grows downwards. With the centre at (50, 50) and em 10, At(0.16, -0.32) is (51.6, 46.8).
  PointF At(float x, float y) const { return PointF{centre.x + x * em, centre.y + y * em}; }
  void Line(float x0, float y0, float x1, float y1) {
    canvas.DrawLine(At(x0, y0), At(x1, y1), pen);
  }
  // A single DrawLines call joins the bends and lets HighContrastCanvas judge the figure by its
  // full box.
  void Polyline(std::initializer_list<PointF> points) {
    std::vector<PointF> scaled;
    scaled.reserve(points.size());
    for (const PointF& point : points) scaled.push_back(At(point.x, point.y));
    canvas.DrawLines(scaled.data(), scaled.size(), pen);
  }
  void Ellipse(float halfWidth, float halfHeight) {
    const PointF corner = At(-halfWidth, -halfHeight);
    canvas.DrawEllipse(RectF{corner.x, corner.y, 2 * halfWidth * em, 2 * halfHeight * em}, pen);
  }
};

}  // namespace

char16_t IconGlyph(Icon icon) {
  switch (icon) {
    case Icon::Globe: return u'\uE774';
    case Icon::Gear: return u'\uE713';
    case Icon::Minimise: return u'\uE921';
    case Icon::Close: return u'\uE8BB';
    case Icon::ChevronLeft: return u'\uE76B';
    case Icon::ChevronRight: return u'\uE76C';
    case Icon::Check: return u'\uE73E';
  }
  // Reached only by a value outside the enum.
  return u' ';
}

void DrawDrawnIcon(Canvas& canvas, Icon icon, const RectF& box, float emPixels, Argb color) {
  // Only the box's centre counts; emPixels alone sets the size.
  const PointF centre{box.x + box.width / 2, box.y + box.height / 2};
  // Strokes as heavy as the icon font's at this size.
  Stroker s{canvas, centre, emPixels, Pen{color, emPixels / 10, true}};
  switch (icon) {
    case Icon::Globe:
      s.Ellipse(0.46f, 0.46f);
      s.Ellipse(0.2f, 0.46f);
      s.Line(-0.46f, 0, 0.46f, 0);
      break;
    case Icon::Gear: {
      s.Ellipse(0.3f, 0.3f);
      s.Ellipse(0.12f, 0.12f);
      // Eight teeth, twice as heavy as the ring.
      const Pen ring = s.pen;
      s.pen.width = 2 * ring.width;
      for (int tooth = 0; tooth < 8; ++tooth) {
        // Teeth stand 45 degrees apart, starting at 22.5, so none points straight up, down or
        // sideways.
        const float a = static_cast<float>(tooth) * kPi / 4 + kPi / 8;
        // The ring's stroke reaches from 0.25 to 0.35 em, so a tooth starting at 0.34 grows out of
        // it without a gap.
        s.Line(0.34f * std::cos(a), 0.34f * std::sin(a), 0.4f * std::cos(a),
               0.4f * std::sin(a));
      }
      s.pen = ring;
      break;
    }
    case Icon::Minimise:
      s.Line(-0.36f, 0, 0.36f, 0);
      break;
    case Icon::Close:
      s.Line(-0.32f, -0.32f, 0.32f, 0.32f);
      s.Line(-0.32f, 0.32f, 0.32f, -0.32f);
      break;
    case Icon::ChevronLeft:
      s.Polyline({{0.16f, -0.32f}, {-0.16f, 0}, {0.16f, 0.32f}});
      break;
    case Icon::ChevronRight:
      s.Polyline({{-0.16f, -0.32f}, {0.16f, 0}, {-0.16f, 0.32f}});
      break;
    case Icon::Check:
      s.Polyline({{-0.4f, 0}, {-0.13f, 0.27f}, {0.4f, -0.27f}});
      break;
  }
}
