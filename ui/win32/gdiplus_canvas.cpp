/*
 * Carries out the Canvas drawing calls with GDI+, whose flat functions are looked up in
 * gdiplus.dll at run time. Startup comes first: it fills the function table api, starts GDI+ and
 * sets loaded, which the image, font and frame functions test before they call into the table. An
 * OffscreenFrame holds a bitmap and the graphics object that draws on it, and CopyTo puts the
 * bitmap on a device context. GdiplusCanvas makes its brushes, pens, paths and fonts anew in each
 * call, and small holders delete them at its end. A shape or text whose objects cannot be made is
 * left out of the frame.
 */
#include "ui/win32/gdiplus_canvas.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/system_dll.h"

namespace gdip {

namespace {

using Status = int;  // 0 is Ok
using REAL = float;

// Pointers to this go straight to the DLL, so the fields must stay four floats in this order.
struct GpRectF {
  REAL x, y, width, height;
};
struct GpPointF {
  REAL x, y;
};

// Must match the layout of GdiplusStartupInput, as GdiplusStartup reads it through a pointer.
struct StartupInput {
  UINT32 version = 1;
  void* debugCallback = nullptr;
  BOOL suppressBackgroundThread = FALSE;
  BOOL suppressExternalCodecs = FALSE;
};

// Values of the GDI+ enumerations used here.
constexpr int kPixelFormat32bppPARGB = 0x000E200B;
constexpr int kSmoothingAntiAlias = 4;
constexpr int kTextClearTypeGridFit = 5;
constexpr int kInterpolationHighQualityBicubic = 7;
constexpr int kUnitWorld = 0;
constexpr int kUnitPixel = 2;
constexpr int kFillModeAlternate = 0;
constexpr int kWrapModeTile = 0;
constexpr int kLineCapRound = 2;
constexpr int kLineJoinRound = 2;
constexpr int kFaceNameUnits = 32;  // LF_FACESIZE
constexpr int kMatrixOrderPrepend = 0;
constexpr int kStringAlignmentCenter = 1;
constexpr int kStringTrimmingEllipsisCharacter = 3;
constexpr int kStringFormatFlagsNoWrap = 0x1000;

// name, result type, parameter list
#define GDIP_FUNCTIONS(X)                                                                       \
  X(GdiplusStartup, Status, (ULONG_PTR*, const StartupInput*, void*))                           \
  X(GdiplusShutdown, void, (ULONG_PTR))                                                         \
  X(GdipCreateBitmapFromScan0, Status, (INT, INT, INT, INT, BYTE*, GpImage**))                  \
  X(GdipCreateBitmapFromStream, Status, (IStream*, GpImage**))                                  \
  X(GdipGetImageGraphicsContext, Status, (GpImage*, GpGraphics**))                              \
  X(GdipSetSmoothingMode, Status, (GpGraphics*, INT))                                           \
  X(GdipSetTextRenderingHint, Status, (GpGraphics*, INT))                                       \
  X(GdipSetInterpolationMode, Status, (GpGraphics*, INT))                                       \
  X(GdipGetImageWidth, Status, (GpImage*, UINT*))                                               \
  X(GdipGetImageHeight, Status, (GpImage*, UINT*))                                              \
  X(GdipDrawImageRectRect, Status,                                                              \
    (GpGraphics*, GpImage*, REAL, REAL, REAL, REAL, REAL, REAL, REAL, REAL, INT, void*, void*,  \
     void*))                                                                                    \
  X(GdipCreateFromHDC, Status, (HDC, GpGraphics**))                                             \
  X(GdipDrawImageI, Status, (GpGraphics*, GpImage*, INT, INT))                                  \
  X(GdipDeleteGraphics, Status, (GpGraphics*))                                                  \
  X(GdipDisposeImage, Status, (GpImage*))                                                       \
  X(GdipCreatePath, Status, (INT, GpPath**))                                                    \
  X(GdipAddPathArc, Status, (GpPath*, REAL, REAL, REAL, REAL, REAL, REAL))                      \
  X(GdipClosePathFigure, Status, (GpPath*))                                                     \
  X(GdipAddPathString, Status,                                                                  \
    (GpPath*, const WCHAR*, INT, const GpFontFamily*, INT, REAL, const GpRectF*,                \
     const GpStringFormat*))                                                                    \
  X(GdipGetPathWorldBounds, Status, (GpPath*, GpRectF*, const GpMatrix*, const GpPen*))         \
  X(GdipTransformPath, Status, (GpPath*, GpMatrix*))                                            \
  X(GdipCreateMatrix, Status, (GpMatrix**))                                                     \
  X(GdipTranslateMatrix, Status, (GpMatrix*, REAL, REAL, INT))                                  \
  X(GdipDeleteMatrix, Status, (GpMatrix*))                                                      \
  X(GdipDeletePath, Status, (GpPath*))                                                          \
  X(GdipCreateSolidFill, Status, (DWORD, GpBrush**))                                            \
  X(GdipCreateLineBrush, Status,                                                                \
    (const GpPointF*, const GpPointF*, DWORD, DWORD, INT, GpBrush**))                           \
  X(GdipDeleteBrush, Status, (GpBrush*))                                                        \
  X(GdipCreatePen1, Status, (DWORD, REAL, INT, GpPen**))                                        \
  X(GdipSetPenStartCap, Status, (GpPen*, INT))                                                  \
  X(GdipSetPenEndCap, Status, (GpPen*, INT))                                                    \
  X(GdipDeletePen, Status, (GpPen*))                                                            \
  X(GdipFillPath, Status, (GpGraphics*, GpBrush*, GpPath*))                                     \
  X(GdipDrawPath, Status, (GpGraphics*, GpPen*, GpPath*))                                       \
  X(GdipFillRectangle, Status, (GpGraphics*, GpBrush*, REAL, REAL, REAL, REAL))                 \
  X(GdipDrawRectangle, Status, (GpGraphics*, GpPen*, REAL, REAL, REAL, REAL))                   \
  X(GdipDrawLine, Status, (GpGraphics*, GpPen*, REAL, REAL, REAL, REAL))                        \
  X(GdipDrawLines, Status, (GpGraphics*, GpPen*, const GpPointF*, INT))                         \
  X(GdipSetPenLineJoin, Status, (GpPen*, INT))                                                  \
  X(GdipDrawEllipse, Status, (GpGraphics*, GpPen*, REAL, REAL, REAL, REAL))                     \
  X(GdipFillEllipse, Status, (GpGraphics*, GpBrush*, REAL, REAL, REAL, REAL))                   \
  X(GdipCreateFontFamilyFromName, Status, (const WCHAR*, void*, GpFontFamily**))                \
  X(GdipDeleteFontFamily, Status, (GpFontFamily*))                                              \
  X(GdipGetFamilyName, Status, (const GpFontFamily*, WCHAR*, LANGID))                          \
  X(GdipGetGenericFontFamilySansSerif, Status, (GpFontFamily**))                                \
  X(GdipGetGenericFontFamilySerif, Status, (GpFontFamily**))                                    \
  X(GdipNewInstalledFontCollection, Status, (GpFontCollection**))                               \
  X(GdipGetFontCollectionFamilyCount, Status, (GpFontCollection*, INT*))                        \
  X(GdipGetFontCollectionFamilyList, Status, (GpFontCollection*, INT, GpFontFamily**, INT*))    \
  X(GdipCreateFont, Status, (const GpFontFamily*, REAL, INT, INT, GpFont**))                    \
  X(GdipDeleteFont, Status, (GpFont*))                                                          \
  X(GdipCreateStringFormat, Status, (INT, LANGID, GpStringFormat**))                            \
  X(GdipStringFormatGetGenericTypographic, Status, (GpStringFormat**))                          \
  X(GdipSetStringFormatAlign, Status, (GpStringFormat*, INT))                                   \
  X(GdipSetStringFormatLineAlign, Status, (GpStringFormat*, INT))                               \
  X(GdipSetStringFormatTrimming, Status, (GpStringFormat*, INT))                                \
  X(GdipSetStringFormatFlags, Status, (GpStringFormat*, INT))                                   \
  X(GdipDeleteStringFormat, Status, (GpStringFormat*))                                          \
  X(GdipMeasureString, Status,                                                                  \
    (GpGraphics*, const WCHAR*, INT, const GpFont*, const GpRectF*, const GpStringFormat*,      \
     GpRectF*, INT*, INT*))                                                                     \
  X(GdipDrawString, Status,                                                                     \
    (GpGraphics*, const WCHAR*, INT, const GpFont*, const GpRectF*, const GpStringFormat*,      \
     const GpBrush*))

// One pointer for each entry of GDIP_FUNCTIONS, named like the function. The list is expanded here
// for the fields and again in LoadApi for the look-ups, so a new entry gets both at once.
struct Api {
// WINAPI belongs to the pointer type: in a 32-bit build a call with another convention would upset
// the stack.
#define GDIP_FIELD(name, result, params) result(WINAPI* name) params = nullptr;
  GDIP_FUNCTIONS(GDIP_FIELD)
#undef GDIP_FIELD
};

Api api;
// True between a successful Startup and Shutdown. While it is false the pointers in api may be
// null.
bool loaded = false;
ULONG_PTR token = 0;

bool LoadApi(std::u16string* failure) {
  HMODULE module = LoadSystemDllByName(L"gdiplus.dll");
  if (!module) {
    if (failure) {
      // The error code is read before other work can overwrite it. It consists of ASCII digits, so
      // widening it char by char below is enough.
      const std::string code = std::to_string(GetLastError());
      *failure = u"gdiplus.dll could not be loaded from the system, error " +
                 std::u16string(code.begin(), code.end());
    }
    return false;
  }
  bool all = true;
// #name makes the export name out of the list entry. A single missing function makes the whole
// load fail, which is why the calls elsewhere do not test their pointers for null.
#define GDIP_RESOLVE(name, result, params)                                              \
  api.name = reinterpret_cast<decltype(api.name)>(                                      \
      reinterpret_cast<void*>(GetProcAddress(module, #name)));                          \
  all = all && api.name != nullptr;
  GDIP_FUNCTIONS(GDIP_RESOLVE)
#undef GDIP_RESOLVE
  if (!all && failure) *failure = u"gdiplus.dll lacks functions of GDI+ 1.0";
  return all;
}

// WCHAR and char16_t are both 16-bit UTF-16 units on Windows, so only the type changes.
const WCHAR* Wide(const char16_t* text) { return reinterpret_cast<const WCHAR*>(text); }
// A view need not end in a zero, so this pointer has to be passed together with Length.
const WCHAR* Wide(std::u16string_view text) { return reinterpret_cast<const WCHAR*>(text.data()); }
INT Length(std::u16string_view text) { return static_cast<INT>(text.size()); }
GpRectF Rect(const RectF& r) { return GpRectF{r.x, r.y, r.width, r.height}; }

// Owners of one GDI+ object each, deleted at the end of the call that made it.
struct BrushHolder {
  // Owned by this holder, which must not be copied: both copies would delete the same brush. The
  // same holds for the other holders below.
  GpBrush* brush = nullptr;
  // The status is not kept. A brush that is still null afterwards is the sign of failure, and the
  // drawing calls test for that.
  explicit BrushHolder(const Brush& b) {
    if (b.kind == Brush::Kind::Solid) {
      api.GdipCreateSolidFill(b.color, &brush);
    } else {
      const GpPointF from{b.from.x, b.from.y}, to{b.to.x, b.to.y};
      // Tile mode repeats the gradient beyond its two points: a fill that reaches past the end
      // colour starts again with the first one.
      api.GdipCreateLineBrush(&from, &to, b.fromColor, b.toColor, kWrapModeTile, &brush);
    }
  }
  ~BrushHolder() {
    if (brush) api.GdipDeleteBrush(brush);
  }
};

struct PenHolder {
  GpPen* pen = nullptr;
  explicit PenHolder(const Pen& p) {
    // The width is in world units, the same units as the coordinates drawn with the pen.
    api.GdipCreatePen1(p.color, p.width, kUnitWorld, &pen);
    if (pen && p.roundCaps) {
      api.GdipSetPenStartCap(pen, kLineCapRound);
      api.GdipSetPenEndCap(pen, kLineCapRound);
    }
  }
  ~PenHolder() {
    if (pen) api.GdipDeletePen(pen);
  }
};

struct PathHolder {
  GpPath* path = nullptr;
  PathHolder() { api.GdipCreatePath(kFillModeAlternate, &path); }
  explicit PathHolder(const RoundedRect& shape) : PathHolder() {
    if (!path) return;
    const RectF& r = shape.rect;
    // An arc is given by the box around its full ellipse, so the corner needs the diameter and not
    // the radius.
    const REAL d = 2 * shape.radius;
    // Angles are in degrees, clockwise from the right. The four corners follow clockwise, and GDI+
    // joins each arc to the one before with a straight line, which makes the sides. For a 100 x 40
    // rectangle at 0, 0 with radius 5 the first arc ends at (5, 0) and the second starts at (95,
    // 0), so the top side runs between them.
    api.GdipAddPathArc(path, r.x, r.y, d, d, 180, 90);
    api.GdipAddPathArc(path, r.x + r.width - d, r.y, d, d, 270, 90);
    api.GdipAddPathArc(path, r.x + r.width - d, r.y + r.height - d, d, d, 0, 90);
    api.GdipAddPathArc(path, r.x, r.y + r.height - d, d, d, 90, 90);
    // Adds the left side, from the end of the last arc back to the start of the first.
    api.GdipClosePathFigure(path);
  }
  ~PathHolder() {
    if (path) api.GdipDeletePath(path);
  }
};

struct FamilyHolder {
  GpFontFamily* family = nullptr;
  explicit FamilyHolder(const char16_t* name) {
    // Fails when no installed family has this name and leaves the pointer null; hasFamily in
    // InstalledFonts relies on that.
    api.GdipCreateFontFamilyFromName(Wide(name), nullptr, &family);
  }
  ~FamilyHolder() {
    if (family) api.GdipDeleteFontFamily(family);
  }
};

struct FontHolder {
  GpFont* font = nullptr;
  FontHolder(const FamilyHolder& family, const Font& f) {
    // A missing family leaves font null as well, so callers need to test only the font. With
    // kUnitPixel the size counts in pixels and not in points.
    if (family.family) api.GdipCreateFont(family.family, f.emPixels, f.style, kUnitPixel, &font);
  }
  ~FontHolder() {
    if (font) api.GdipDeleteFont(font);
  }
};

// The family's name, or empty when it has none.
std::u16string FamilyName(const GpFontFamily* family) {
  WCHAR name[kFaceNameUnits] = {};
  if (!family || api.GdipGetFamilyName(family, name, LANG_NEUTRAL) != 0) return u"";
  // Makes sure the text ends within the array before it is read as a zero-terminated string.
  name[kFaceNameUnits - 1] = 0;
  return std::u16string(reinterpret_cast<const char16_t*>(name));
}

// The name of a generic family. The family object stays with GDI+: the
// system may hand out one shared object for every call.
std::u16string GenericFamilyName(Status(WINAPI* get)(GpFontFamily**)) {
  GpFontFamily* family = nullptr;
  if (get(&family) != 0) return u"";
  return FamilyName(family);
}

}  // namespace

// Before Startup the result has empty generic names, no listFamilies function and a hasFamily that
// answers no, so ChooseUiFonts can still run on it and finds nothing.
FontSystem InstalledFonts() {
  FontSystem system;
  // Captures nothing and tests loaded at each call, so the function may be kept and called even
  // after Shutdown.
  system.hasFamily = [](const std::u16string& name) {
    if (!loaded) return false;
    FamilyHolder family(name.c_str());
    return family.family != nullptr;
  };
  if (!loaded) return system;
  system.genericSansSerif = GenericFamilyName(api.GdipGetGenericFontFamilySansSerif);
  system.genericSerif = GenericFamilyName(api.GdipGetGenericFontFamilySerif);
  system.listFamilies = [] {
    std::vector<std::u16string> names;
    GpFontCollection* installed = nullptr;  // the system's collection, never deleted
    INT count = 0;
    // Each test needs the one before it: the count is asked only of a collection that was really
    // obtained.
    if (!loaded || api.GdipNewInstalledFontCollection(&installed) != 0 || !installed ||
        api.GdipGetFontCollectionFamilyCount(installed, &count) != 0 || count <= 0) {
      return names;
    }
    std::vector<GpFontFamily*> families(static_cast<size_t>(count), nullptr);
    INT found = 0;
    if (api.GdipGetFontCollectionFamilyList(installed, count, families.data(), &found) != 0) {
      return names;
    }
    // Bounded by both numbers, so the loop stays inside the array and reads only entries that were
    // filled in. The families stay with the collection and are not deleted here.
    for (INT i = 0; i < found && i < count; ++i) {
      std::u16string name = FamilyName(families[static_cast<size_t>(i)]);
      if (!name.empty()) names.push_back(std::move(name));
    }
    return names;
  };
  return system;
}

// A second call while loaded returns true and starts nothing. Calls are not counted, so one
// Shutdown ends GDI+ for everyone. After a failure loaded stays false and the next call tries
// again from the beginning.
bool Startup(std::u16string* failure) {
  if (loaded) return true;
  if (!LoadApi(failure)) return false;
  const StartupInput input;
  // The output argument may be null because the background thread is not suppressed in the input.
  if (api.GdiplusStartup(&token, &input, nullptr) != 0) {
    if (failure) *failure = u"GdiplusStartup failed";
    return false;
  }
  loaded = true;
  return true;
}

// Images and frames have to be gone by now: DisposeImage does nothing once loaded is false, and
// the destructor of OffscreenFrame calls GDI+ without asking.
void Shutdown() {
  if (!loaded) return;
  api.GdiplusShutdown(token);
  loaded = false;
}

// Returns an image the caller owns and gives back through DisposeImage, or null when any step
// fails.
GpImage* LoadResourceImage(int resourceId) {
  if (!loaded) return nullptr;
  // A null module means the program's own executable file.
  HRSRC resource = FindResourceW(nullptr, MAKEINTRESOURCEW(resourceId), MAKEINTRESOURCEW(10));
  if (!resource) return nullptr;
  const DWORD size = SizeofResource(nullptr, resource);
  HGLOBAL loadedResource = LoadResource(nullptr, resource);
  const void* bytes = loadedResource ? LockResource(loadedResource) : nullptr;
  if (!bytes || size == 0) return nullptr;
  // The stream needs a movable global block, which resource memory is not, so the bytes are copied
  // into one.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!block) return nullptr;
  void* target = GlobalLock(block);
  if (!target) {
    GlobalFree(block);
    return nullptr;
  }
  std::memcpy(target, bytes, size);
  GlobalUnlock(block);
  IStream* stream = nullptr;
  // TRUE hands the block to the stream, which frees it with its last reference. If no stream comes
  // about, the block is still ours and is freed here.
  if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream)) || !stream) {
    GlobalFree(block);
    return nullptr;
  }
  GpImage* image = nullptr;
  if (api.GdipCreateBitmapFromStream(stream, &image) != 0) {
    if (image) api.GdipDisposeImage(image);
    image = nullptr;
  }
  // Gives up only this function's reference. GDI+ can hold its own for as long as the image needs
  // the data.
  stream->Release();
  return image;
}

void DisposeImage(GpImage* image) {
  if (image && loaded) api.GdipDisposeImage(image);
}

// The result borrows the image through handle, so the image must outlive it. If a size cannot be
// read it stays 0, and DrawPicture then skips the image.
CanvasImage DescribeImage(GpImage* image) {
  CanvasImage described;
  if (!image || !loaded) return described;
  UINT width = 0, height = 0;
  api.GdipGetImageWidth(image, &width);
  api.GdipGetImageHeight(image, &height);
  described.handle = image;
  described.width = width;
  described.height = height;
  return described;
}

OffscreenFrame::OffscreenFrame(int width, int height) {
  // An empty size, such as the client area of a minimised window, makes no bitmap, and CopyTo then
  // does nothing.
  if (!loaded || width <= 0 || height <= 0) return;
  // With stride 0 and no pixel pointer GDI+ allocates the pixels itself and frees them with the
  // bitmap.
  if (api.GdipCreateBitmapFromScan0(width, height, 0, kPixelFormat32bppPARGB, nullptr,
                                    &bitmap_) != 0) {
    bitmap_ = nullptr;
    return;
  }
  if (api.GdipGetImageGraphicsContext(bitmap_, &graphics_) != 0) {
    graphics_ = nullptr;
    return;
  }
  api.GdipSetSmoothingMode(graphics_, kSmoothingAntiAlias);
  // ClearType blends with the pixels already there and so needs an opaque ground; PaintWindow
  // fills the whole frame with an opaque colour before it draws text.
  api.GdipSetTextRenderingHint(graphics_, kTextClearTypeGridFit);
  api.GdipSetInterpolationMode(graphics_, kInterpolationHighQualityBicubic);
}

OffscreenFrame::~OffscreenFrame() {
  // The graphics object draws on the bitmap, so it goes first.
  if (graphics_) api.GdipDeleteGraphics(graphics_);
  if (bitmap_) api.GdipDisposeImage(bitmap_);
}

// The frame reaches the device context in one draw call, so the steps of the painting are not
// seen. The graphics object for dc is temporary; dc itself stays with the caller.
void OffscreenFrame::CopyTo(HDC dc) const {
  if (!bitmap_) return;
  GpGraphics* screen = nullptr;
  if (api.GdipCreateFromHDC(dc, &screen) != 0 || !screen) return;
  api.GdipDrawImageI(screen, bitmap_, 0, 0);
  api.GdipDeleteGraphics(screen);
}

void GdiplusCanvas::FillRect(const RectF& rect, const Brush& brush) {
  BrushHolder b(brush);
  if (b.brush) api.GdipFillRectangle(graphics_, b.brush, rect.x, rect.y, rect.width, rect.height);
}

void GdiplusCanvas::DrawRect(const RectF& rect, const Pen& pen) {
  PenHolder p(pen);
  if (p.pen) api.GdipDrawRectangle(graphics_, p.pen, rect.x, rect.y, rect.width, rect.height);
}

void GdiplusCanvas::FillPath(const RoundedRect& shape, const Brush& brush) {
  PathHolder path(shape);
  BrushHolder b(brush);
  if (path.path && b.brush) api.GdipFillPath(graphics_, b.brush, path.path);
}

// The stroke is centred on the outline: half of its width falls outside the shape.
void GdiplusCanvas::DrawPath(const RoundedRect& shape, const Pen& pen) {
  PathHolder path(shape);
  PenHolder p(pen);
  if (path.path && p.pen) api.GdipDrawPath(graphics_, p.pen, path.path);
}

void GdiplusCanvas::DrawLine(PointF from, PointF to, const Pen& pen) {
  PenHolder p(pen);
  if (p.pen) api.GdipDrawLine(graphics_, p.pen, from.x, from.y, to.x, to.y);
}

void GdiplusCanvas::FillEllipse(const RectF& rect, const Brush& brush) {
  BrushHolder b(brush);
  if (b.brush) api.GdipFillEllipse(graphics_, b.brush, rect.x, rect.y, rect.width, rect.height);
}

void GdiplusCanvas::DrawEllipse(const RectF& rect, const Pen& pen) {
  PenHolder p(pen);
  if (p.pen) api.GdipDrawEllipse(graphics_, p.pen, rect.x, rect.y, rect.width, rect.height);
}

void GdiplusCanvas::DrawLines(const PointF* points, size_t count, const Pen& pen) {
  // A line needs two points.
  if (count < 2) return;
  PenHolder p(pen);
  if (!p.pen) return;
  // Only a line of several points has joins, so they are set here and not in PenHolder, which
  // rounds just the ends.
  if (pen.roundCaps) api.GdipSetPenLineJoin(p.pen, kLineJoinRound);
  // Copied point by point, so the layout of PointF need not match that of GDI+.
  std::vector<GpPointF> gp;
  gp.reserve(count);
  for (size_t i = 0; i < count; ++i) gp.push_back(GpPointF{points[i].x, points[i].y});
  api.GdipDrawLines(graphics_, p.pen, gp.data(), static_cast<INT>(gp.size()));
}

float GdiplusCanvas::MeasureTextWidth(std::u16string_view text, const Font& font) {
  FamilyHolder family(font.family);
  FontHolder f(family, font);
  // A width of 0 fits every box, so when the font cannot be made ShrinkFactor has no reason to
  // shrink.
  if (!f.font) return 0;
  // An empty layout rectangle sets no limit, so the text is measured without wrapping. The default
  // format, used because none is passed, adds a little room at the sides, so the width is slightly
  // more than the glyphs take.
  const GpRectF layout{0, 0, 0, 0};
  GpRectF bounds{0, 0, 0, 0};
  if (api.GdipMeasureString(graphics_, Wide(text), Length(text), f.font, &layout, nullptr,
                            &bounds, nullptr, nullptr) != 0) {
    return 0;
  }
  return bounds.width;
}

void GdiplusCanvas::DrawTextLine(std::u16string_view text, const Font& font, const RectF& box,
                                 TextAlign align, Argb color) {
  if (text.empty()) return;
  FamilyHolder family(font.family);
  FontHolder f(family, font);
  if (!f.font) return;
  GpStringFormat* format = nullptr;
  // The format has no holder, so no return may come between here and its deletion at the end.
  if (api.GdipCreateStringFormat(0, LANG_NEUTRAL, &format) != 0 || !format) return;
  // The cast needs the values of TextAlign to follow the GDI+ order: near, centre, far.
  api.GdipSetStringFormatAlign(format, static_cast<INT>(align));
  api.GdipSetStringFormatLineAlign(format, kStringAlignmentCenter);
  api.GdipSetStringFormatTrimming(format, kStringTrimmingEllipsisCharacter);
  // Without this flag a long text would go on in a second line instead of ending in an ellipsis.
  api.GdipSetStringFormatFlags(format, kStringFormatFlagsNoWrap);
  BrushHolder b(Brush::Solid(color));
  const GpRectF layout = Rect(box);
  if (b.brush) api.GdipDrawString(graphics_, Wide(text), Length(text), f.font, &layout, format, b.brush);
  api.GdipDeleteStringFormat(format);
}

// Turns the glyph into an outline, measures that and moves it to the middle of the square. This
// centres the visible shape itself, whatever space the font leaves around it.
void GdiplusCanvas::FillGlyph(char16_t glyph, const Font& font, const RectF& square,
                              const Brush& brush) {
  FamilyHolder family(font.family);
  if (!family.family) return;
  PathHolder path;
  if (!path.path) return;
  GpStringFormat* typographic = nullptr;  // owned by GDI+, never deleted
  api.GdipStringFormatGetGenericTypographic(&typographic);
  const GpRectF layout{0, 0, 0, 0};
  // No closing zero is needed, as the length 1 is passed along. One unit holds code points up to
  // U+FFFF.
  const WCHAR text[1] = {static_cast<WCHAR>(glyph)};
  api.GdipAddPathString(path.path, text, 1, family.family, font.style, font.emPixels, &layout,
                        typographic);
  GpRectF bounds{0, 0, 0, 0};
  // With neither matrix nor pen these are the bounds of the bare outline where it now lies.
  api.GdipGetPathWorldBounds(path.path, &bounds, nullptr, nullptr);
  GpMatrix* matrix = nullptr;
  if (api.GdipCreateMatrix(&matrix) == 0 && matrix) {
    // Subtracting bounds.x takes out the glyph's own offset. With a square at x 10, width 32, and
    // bounds at x 2, width 20, the shift is 6 + 10 - 2 = 14: the glyph then starts at 16, with 6
    // free on either side.
    api.GdipTranslateMatrix(matrix, (square.width - bounds.width) / 2 + square.x - bounds.x,
                            (square.height - bounds.height) / 2 + square.y - bounds.y,
                            kMatrixOrderPrepend);
    api.GdipTransformPath(path.path, matrix);
    api.GdipDeleteMatrix(matrix);
  }
  BrushHolder b(brush);
  if (b.brush) api.GdipFillPath(graphics_, b.brush, path.path);
}

void GdiplusCanvas::DrawImage(const CanvasImage& image, const RectF& dest, const RectF& source) {
  if (!image.handle) return;
  // kUnitPixel applies to the source rectangle, which counts in pixels of the image; the part it
  // names is stretched to fill dest. The three nulls stand for no image attributes, no abort
  // callback and no data for it.
  api.GdipDrawImageRectRect(graphics_, static_cast<GpImage*>(image.handle), dest.x, dest.y,
                            dest.width, dest.height, source.x, source.y, source.width,
                            source.height, kUnitPixel, nullptr, nullptr, nullptr);
}

}  // namespace gdip
