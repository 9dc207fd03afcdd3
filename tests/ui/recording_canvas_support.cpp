/*
 * Turns every drawing call into a CanvasOp appended to ops, so the order of the list is the
 * drawing order. The finders then search that list by text, position or ink. They return pointers
 * into ops, which hold only until something more is drawn or the list is cleared. Ink is the area
 * a stroke covers, and StrokesInside and InkBounds both take it from StrokeInk.
 */
#include "recording_canvas_support.h"

#include <algorithm>
#include <cmath>

// As in the other recorders, fields that the call does not supply keep their defaults, so a test
// must look at kind before it trusts a brush, pen or colour.
void RecordingCanvas::FillRect(const RectF& rect, const Brush& brush) {
  CanvasOp op;
  op.kind = CanvasOp::Kind::FillRect;
  op.rect = rect;
  op.brush = brush;
  ops.push_back(op);
}

void RecordingCanvas::DrawRect(const RectF& rect, const Pen& pen) {
  CanvasOp op;
  op.kind = CanvasOp::Kind::DrawRect;
  op.rect = rect;
  op.pen = pen;
  ops.push_back(op);
}

// The rounded rectangle is split into rect and radius, so tests can look up a path by its box like
// any other op.
void RecordingCanvas::FillPath(const RoundedRect& path, const Brush& brush) {
  CanvasOp op;
  op.kind = CanvasOp::Kind::FillPath;
  op.rect = path.rect;
  op.radius = path.radius;
  op.brush = brush;
  ops.push_back(op);
}

void RecordingCanvas::DrawPath(const RoundedRect& path, const Pen& pen) {
  CanvasOp op;
  op.kind = CanvasOp::Kind::DrawPath;
  op.rect = path.rect;
  op.radius = path.radius;
  op.pen = pen;
  ops.push_back(op);
}

void RecordingCanvas::DrawLine(PointF from, PointF to, const Pen& pen) {
  CanvasOp op;
  op.kind = CanvasOp::Kind::Line;
  op.from = from;
  op.to = to;
  op.pen = pen;
  ops.push_back(op);
}

void RecordingCanvas::FillEllipse(const RectF& rect, const Brush& brush) {
  CanvasOp op;
  op.kind = CanvasOp::Kind::Ellipse;
  op.rect = rect;
  op.brush = brush;
  ops.push_back(op);
}

// Outlines get a kind of their own because they count as strokes, while filled ellipses, such as
// slider knobs, do not.
void RecordingCanvas::DrawEllipse(const RectF& rect, const Pen& pen) {
  CanvasOp op;
  op.kind = CanvasOp::Kind::EllipseOutline;
  op.rect = rect;
  op.pen = pen;
  ops.push_back(op);
}

void RecordingCanvas::DrawLines(const PointF* points, size_t count, const Pen& pen) {
  CanvasOp op;
  op.kind = CanvasOp::Kind::Lines;
  // The points are copied, as the caller's array need not outlive the call.
  op.points.assign(points, points + count);
  op.pen = pen;
  ops.push_back(op);
}

float RecordingCanvas::MeasureTextWidth(std::u16string_view text, const Font& font) {
  // The width depends on nothing but length and size: 20 units at em 10 measure 100, whichever
  // font family is asked for. Tests can so predict exactly when a text fits.
  return TextWidth(text, font.emPixels);
}

void RecordingCanvas::DrawTextLine(std::u16string_view text, const Font& font, const RectF& box,
                                   TextAlign align, Argb color) {
  CanvasOp op;
  op.kind = CanvasOp::Kind::Text;
  // Stored in full, even when the text is wider than its box; nothing is cut or shrunk here.
  op.text = text;
  op.family = font.family;
  op.emPixels = font.emPixels;
  op.style = font.style;
  op.rect = box;
  op.align = align;
  op.color = color;
  ops.push_back(op);
}

void RecordingCanvas::FillGlyph(char16_t glyph, const Font& font, const RectF& square,
                                const Brush& brush) {
  CanvasOp op;
  op.kind = CanvasOp::Kind::Glyph;
  op.text = std::u16string(1, glyph);
  op.family = font.family;
  op.emPixels = font.emPixels;
  op.rect = square;
  op.brush = brush;
  ops.push_back(op);
}

// The image's handle and size are not kept or touched, so tests may pass a null or dummy handle.
void RecordingCanvas::DrawImage(const CanvasImage& image, const RectF& dest, const RectF& source) {
  CanvasOp op;
  op.kind = CanvasOp::Kind::Image;
  op.rect = dest;
  op.source = source;
  ops.push_back(op);
}

const CanvasOp* RecordingCanvas::FindText(std::u16string_view text) const {
  for (const CanvasOp& op : ops) {
    // Icons drawn through FillGlyph are of kind Glyph and are not found here, even if their
    // character matches.
    if (op.kind == CanvasOp::Kind::Text && op.text == text) return &op;
  }
  return nullptr;
}

std::vector<const CanvasOp*> RecordingCanvas::TextsAt(float x, float y) const {
  std::vector<const CanvasOp*> found;
  for (const CanvasOp& op : ops) {
    // The small tolerance absorbs rounding in scaled positions. Results keep the drawing order, so
    // the last one is the text on top.
    if (op.kind == CanvasOp::Kind::Text && std::fabs(op.rect.x - x) < 0.01f &&
        std::fabs(op.rect.y - y) < 0.01f) {
      found.push_back(&op);
    }
  }
  return found;
}

namespace {

// Borders made with DrawRect or DrawPath are left out on purpose: the frame around a button or
// check box must not count as part of the icon inside it.
bool IsStroke(const CanvasOp& op) {
  return op.kind == CanvasOp::Kind::Line || op.kind == CanvasOp::Kind::Lines ||
         op.kind == CanvasOp::Kind::EllipseOutline;
}

RectF StrokeInk(const CanvasOp& op) {
  float left, top, right, bottom;
  if (op.kind == CanvasOp::Kind::EllipseOutline) {
    left = op.rect.x, top = op.rect.y;
    right = op.rect.x + op.rect.width, bottom = op.rect.y + op.rect.height;
  } else {
    std::vector<PointF> points = op.points;
    // A single line is treated as a list of its two ends. A Lines op needs at least one point,
    // because the bounds start from the first.
    if (op.kind == CanvasOp::Kind::Line) points = {op.from, op.to};
    left = right = points[0].x;
    top = bottom = points[0].y;
    for (const PointF& p : points) {
      left = std::min(left, p.x), right = std::max(right, p.x);
      top = std::min(top, p.y), bottom = std::max(bottom, p.y);
    }
  }
  // The pen reaches half its width to each side. A line from (10, 10) to (20, 10) with a pen of 2
  // gives left 9, top 9, width 12 and height 2.
  const float half = op.pen.width / 2;
  return RectF{left - half, top - half, right - left + 2 * half, bottom - top + 2 * half};
}

}  // namespace

std::vector<const CanvasOp*> RecordingCanvas::StrokesInside(const RectF& box) const {
  std::vector<const CanvasOp*> found;
  for (const CanvasOp& op : ops) {
    if (!IsStroke(op)) continue;
    const RectF ink = StrokeInk(op);
    // Ink that just touches an edge of the box still counts as inside.
    if (ink.x >= box.x && ink.y >= box.y && ink.x + ink.width <= box.x + box.width &&
        ink.y + ink.height <= box.y + box.height) {
      found.push_back(&op);
    }
  }
  return found;
}

RectF InkBounds(const std::vector<const CanvasOp*>& strokes) {
  // Without this, the first stroke would be read from an empty list; callers get a zero rectangle
  // instead.
  if (strokes.empty()) return RectF{};
  RectF first = StrokeInk(*strokes[0]);
  float left = first.x, top = first.y;
  float right = first.x + first.width, bottom = first.y + first.height;
  for (const CanvasOp* op : strokes) {
    const RectF ink = StrokeInk(*op);
    left = std::min(left, ink.x), top = std::min(top, ink.y);
    right = std::max(right, ink.x + ink.width), bottom = std::max(bottom, ink.y + ink.height);
  }
  return RectF{left, top, right - left, bottom - top};
}
