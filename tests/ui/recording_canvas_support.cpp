#include "recording_canvas_support.h"

#include <cmath>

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

float RecordingCanvas::MeasureTextWidth(std::u16string_view text, const Font& font) {
  return TextWidth(text, font.emPixels);
}

void RecordingCanvas::DrawTextLine(std::u16string_view text, const Font& font, const RectF& box,
                                   TextAlign align, Argb color) {
  CanvasOp op;
  op.kind = CanvasOp::Kind::Text;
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

void RecordingCanvas::DrawImage(const CanvasImage& image, const RectF& dest, const RectF& source) {
  CanvasOp op;
  op.kind = CanvasOp::Kind::Image;
  op.rect = dest;
  op.source = source;
  ops.push_back(op);
}

const CanvasOp* RecordingCanvas::FindText(std::u16string_view text) const {
  for (const CanvasOp& op : ops) {
    if (op.kind == CanvasOp::Kind::Text && op.text == text) return &op;
  }
  return nullptr;
}

std::vector<const CanvasOp*> RecordingCanvas::TextsAt(float x, float y) const {
  std::vector<const CanvasOp*> found;
  for (const CanvasOp& op : ops) {
    if (op.kind == CanvasOp::Kind::Text && std::fabs(op.rect.x - x) < 0.01f &&
        std::fabs(op.rect.y - y) < 0.01f) {
      found.push_back(&op);
    }
  }
  return found;
}
