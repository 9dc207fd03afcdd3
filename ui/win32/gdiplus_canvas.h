// GDI+ through its flat API, resolved at run time from gdiplus.dll in the
// system folder (the program does not import it), and the Canvas the window
// paints on.
#pragma once

#include <windows.h>
#include <objidl.h>

#include "ui/canvas.h"
#include "ui/ui_fonts.h"

namespace gdip {

struct GpGraphics;
struct GpImage;
struct GpPath;
struct GpBrush;
struct GpPen;
struct GpFontFamily;
struct GpFontCollection;
struct GpFont;
struct GpStringFormat;
struct GpMatrix;

// Loads gdiplus.dll from the system (LoadSystemDllByName) and starts GDI+
// version 1 (no debug callback, background thread and external codecs left
// on). False when GDI+ cannot be had; every other operation here then does
// nothing, and *failure (when given) says why, for the log.
bool Startup(std::u16string* failure = nullptr);
// Shuts GDI+ down after a successful Startup.
void Shutdown();

// The font families this system has, for the window's choice at start.
FontSystem InstalledFonts();

// Decodes the program's RCDATA resource id as a picture; null when it is
// missing or cannot be decoded.
GpImage* LoadResourceImage(int resourceId);
void DisposeImage(GpImage* image);
CanvasImage DescribeImage(GpImage* image);

// An off-screen 32-bit premultiplied ARGB picture of the client area with its
// Graphics set up for anti-aliased drawing, ClearType grid-fit text and
// high-quality bicubic scaling.
class OffscreenFrame {
 public:
  OffscreenFrame(int width, int height);
  ~OffscreenFrame();
  OffscreenFrame(const OffscreenFrame&) = delete;
  OffscreenFrame& operator=(const OffscreenFrame&) = delete;

  // Null when the bitmap could not be made (for example a zero-sized area).
  GpGraphics* graphics() const { return graphics_; }
  // Copies the finished frame onto the device context at (0, 0).
  void CopyTo(HDC dc) const;

 private:
  GpImage* bitmap_ = nullptr;
  GpGraphics* graphics_ = nullptr;
};

// Draws on a GDI+ Graphics it does not own. Every call makes and deletes its
// own brushes, pens, fonts, formats and paths; failures leave only their own
// element undrawn.
class GdiplusCanvas : public Canvas {
 public:
  explicit GdiplusCanvas(GpGraphics* graphics) : graphics_(graphics) {}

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

 private:
  GpGraphics* graphics_;
};

}  // namespace gdip
