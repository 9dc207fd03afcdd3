// Pictures of the window as Windows' high contrast draws it, for the README
// and the window tests: Wine has no high-contrast mode, so this program paints
// the window's two screens through the same high-contrast canvas, with the
// colours of the "High Contrast Black" theme or the given ones, into 32-bit
// BMP files.
//
//   high_contrast_shot MAIN.bmp PANEL.bmp [WINDOW,TEXT,HIGHLIGHT,GRAY,HIGHLIGHTTEXT]
//
// The colours are RRGGBB in hexadecimal, in the order of the system colours
// COLOR_WINDOW, COLOR_WINDOWTEXT, COLOR_HIGHLIGHT, COLOR_GRAYTEXT and
// COLOR_HIGHLIGHTTEXT.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "base/messages.h"
#include "core/status_board.h"
#include "settings/game_settings.h"
#include "ui/high_contrast_canvas.h"
#include "ui/launcher_screen.h"
#include "ui/win32/gdiplus_canvas.h"

namespace {

constexpr int kWidth = 860, kHeight = 540;

// Five colours "RRGGBB,..." into *colors; false when the text is not that.
bool ParseColors(const char* text, ContrastColors* colors) {
  uint32_t* fields[] = {&colors->window, &colors->windowText, &colors->highlight,
                        &colors->grayText, &colors->highlightText};
  for (size_t i = 0; i < 5; ++i) {
    char* end = nullptr;
    *fields[i] = static_cast<uint32_t>(std::strtoul(text, &end, 16));
    if (end != text + 6 || (i < 4 ? *end != ',' : *end != '\0')) return false;
    text = end + 1;
  }
  return true;
}

bool Shoot(const char* path, WindowState& state, const UiFonts& fonts,
           const ContrastColors& colors) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = kWidth;
  info.bmiHeader.biHeight = -kHeight;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!dc || !bitmap) return false;
  HGDIOBJ old = SelectObject(dc, bitmap);
  {
    gdip::OffscreenFrame frame(kWidth, kHeight);
    gdip::GdiplusCanvas canvas(frame.graphics());
    HighContrastCanvas contrast(canvas, colors);
    PaintWindow(contrast, kWidth, kHeight, 1.0f, nullptr, state, fonts);
    frame.CopyTo(dc);
  }
  GdiFlush();
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof(file) + sizeof(info.bmiHeader);
  file.bfSize = file.bfOffBits + kWidth * kHeight * 4;
  bool ok = false;
  if (FILE* out = std::fopen(path, "wb")) {
    ok = std::fwrite(&file, sizeof(file), 1, out) == 1 &&
         std::fwrite(&info.bmiHeader, sizeof(info.bmiHeader), 1, out) == 1 &&
         std::fwrite(bits, 4, kWidth * kHeight, out) == static_cast<size_t>(kWidth * kHeight);
    ok = std::fclose(out) == 0 && ok;
  }
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  ContrastColors colors;
  if (argc < 3 || (argc > 3 && !ParseColors(argv[3], &colors)) || !gdip::Startup()) return 2;
  const UiFonts fonts = ChooseUiFonts(gdip::InstalledFonts()).fonts;
  {
    std::lock_guard<std::mutex> hold(Board.lock);
    Board.StatusText = LocalText(Text::UpToDate);
    Board.Progress = 1000;
    Board.RunSucceeded = true;
    Board.RunBusy = false;
    Board.BuildLabel = u"1042  spring update";
  }
  Settings.resolutions = {{1024, 768}};
  Settings.windowed = true;
  Settings.softwareCursor = true;
  Settings.musicVolume = 65;
  Settings.languages = {0, 2};
  WindowState state;
  state.focusShown = true;
  state.focusAction = UiAction::StartGame;
  bool ok = Shoot(argv[1], state, fonts, colors);
  state.panelOpen = true;
  state.focusAction = UiAction::SoftwareCursor;
  ok = Shoot(argv[2], state, fonts, colors) && ok;
  gdip::Shutdown();
  return ok ? 0 : 1;
}
