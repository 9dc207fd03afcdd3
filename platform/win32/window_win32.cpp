// The launcher's borderless window: creation, the message loop, and the
// window procedure that turns messages into the portable input handling of
// ui/window_input.h and paints through GDI+.
#include <windows.h>
#include <windowsx.h>

#include <atomic>

#include "base/log.h"
#include "core/process_values.h"
#include "core/status_board.h"
#include "platform/win32/gdiplus_canvas.h"
#include "platform/win32/system_dll.h"
#include "platform/window.h"
#include "ui/launcher_screen.h"
#include "ui/window_input.h"
#include "update/update_worker.h"

namespace {

constexpr wchar_t kClassName[] = L"VorandLauncher";
constexpr UINT_PTR kStatusTimer = 1;
constexpr int kBackgroundResource = 101;

// Set only when CreateWindowExW returns, which is after WM_CREATE has been handled, so the message
// handlers use the hwnd they are given.
HWND MainWindow = nullptr;
gdip::GpImage* BackgroundImage = nullptr;
WindowState Window;
UiFonts Fonts;  // chosen once at start
StatusTimerCopies TimerCopies;

UiContext Context() { return UiContext{Window, DpiScale, DefaultActionServices()}; }

// Carries out what an input handler asked for. Destroying comes last because DestroyWindow runs
// the WM_DESTROY case before it returns and leaves hwnd invalid for any later call.
void Apply(HWND hwnd, const UiResponse& r) {
  if (r.invalidate) InvalidateRect(hwnd, nullptr, FALSE);
  if (r.capture) SetCapture(hwnd);
  // Leave tracking is one-shot: Windows drops the request once WM_MOUSELEAVE is posted, so it has
  // to be made again after the pointer comes back.
  if (r.trackLeave) {
    TRACKMOUSEEVENT track{};
    track.cbSize = sizeof(track);
    track.dwFlags = TME_LEAVE;
    track.hwndTrack = hwnd;
    track.dwHoverTime = 0;
    TrackMouseEvent(&track);
  }
  if (r.cursor != CursorShape::Unchanged) {
    SetCursor(LoadCursorW(nullptr, r.cursor == CursorShape::Hand ? IDC_HAND : IDC_ARROW));
  }
  if (r.command == WindowCommand::Minimise) ShowWindow(hwnd, SW_MINIMIZE);
  if (r.command == WindowCommand::Destroy) DestroyWindow(hwnd);
}

// Draws the whole frame off screen and copies it to dc in one go, so a half-drawn window is never
// shown.
void Paint(HWND hwnd, HDC dc) {
  RECT client{};
  GetClientRect(hwnd, &client);
  const int width = client.right - client.left;
  const int height = client.bottom - client.top;
  gdip::OffscreenFrame frame(width, height);
  if (!frame.graphics()) return;  // minimised, or GDI+ is missing
  gdip::GdiplusCanvas canvas(frame.graphics());
  const CanvasImage picture = gdip::DescribeImage(BackgroundImage);
  PaintWindow(canvas, static_cast<float>(width), static_cast<float>(height), DpiScale,
              picture.handle ? &picture : nullptr, Window, Fonts);
  frame.CopyTo(dc);
}

void OnStatusTimer(HWND hwnd) {
  const StatusTimerResult result = CheckStatusBoard(TimerCopies);
  if (result.repaint) InvalidateRect(hwnd, nullptr, FALSE);
  if (result.restart) {
    // The window closes whether or not the new launcher could be started:
    // its file is in place for the player's next start.
    RestartLauncher();
    DestroyWindow(hwnd);
  }
}

void AskForRoundedCorners(HWND hwnd) {
  using SetAttribute = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
  // Looked up on the first call only; a null result is kept as well.
  static const SetAttribute set =
      SystemFunction<SetAttribute>(L"dwmapi.dll", "DwmSetWindowAttribute");
  if (!set) return;
  const DWORD round = 2;       // DWMWCP_ROUND
  set(hwnd, 33, &round, sizeof(round));  // DWMWA_WINDOW_CORNER_PREFERENCE; older systems refuse
}

// The coordinates are signed, as they can be negative on a monitor left of the primary one or
// while the mouse is captured. They mean something for mouse messages only: screen coordinates in
// WM_NCHITTEST, client coordinates in the others.
LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  const int x = GET_X_LPARAM(lParam);
  const int y = GET_Y_LPARAM(lParam);
  switch (message) {
    case WM_CREATE:
      AskForRoundedCorners(hwnd);
      SetTimer(hwnd, kStatusTimer, 100, nullptr);
      StartWorker(false);
      return 0;
    case WM_DESTROY:
      // Set before the message loop ends, so that the quit request already stands when ShutDown
      // joins the worker.
      QuitRequested.exchange(true);
      KillTimer(hwnd, kStatusTimer);
      PostQuitMessage(0);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // BeginPaint also validates the update region. Without it Windows would keep sending
      // WM_PAINT, even when Paint returns early.
      HDC dc = BeginPaint(hwnd, &ps);
      if (dc) Paint(hwnd, dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;  // every paint covers the whole client area
    case WM_TIMER:
      OnStatusTimer(hwnd);
      return 0;
    case WM_SETCURSOR:
      // Returning TRUE keeps DefWindowProcW from putting back the class's arrow over a hand set by
      // Apply.
      if (LOWORD(lParam) == HTCLIENT) return TRUE;  // the last mouse move set it
      break;
    case WM_NCHITTEST: {
      POINT point{x, y};
      ScreenToClient(hwnd, &point);
      // HTCAPTION lets Windows drag the window itself; presses there arrive as non-client messages
      // and do not reach the button cases below.
      return IsDragArea(Window, DpiScale, point.x, point.y) ? HTCAPTION : HTCLIENT;
    }
    case WM_KEYDOWN: {
      UiContext ctx = Context();
      const UiKey key = wParam == VK_ESCAPE  ? UiKey::Escape
                        : wParam == VK_RETURN ? UiKey::Enter
                                              : UiKey::Other;
      Apply(hwnd, OnKeyDown(ctx, key));
      return 0;
    }
    case WM_MOUSEMOVE: {
      UiContext ctx = Context();
      Apply(hwnd, OnMouseMove(ctx, x, y));
      return 0;
    }
    case WM_LBUTTONDOWN: {
      UiContext ctx = Context();
      Apply(hwnd, OnButtonDown(ctx, x, y));
      return 0;
    }
    case WM_LBUTTONUP: {
      // Capture ends before the response is applied, so a minimise or destroy command does not run
      // with the mouse still captured.
      ReleaseCapture();
      UiContext ctx = Context();
      Apply(hwnd, OnButtonUp(ctx, x, y));
      return 0;
    }
    case WM_MOUSELEAVE: {
      UiContext ctx = Context();
      Apply(hwnd, OnMouseLeave(ctx));
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// The order matters: the worker is joined first, and the image must be freed while GDI+ is still
// running.
void ShutDown() {
  JoinWorker();
  gdip::DisposeImage(BackgroundImage);
  BackgroundImage = nullptr;
  gdip::Shutdown();
}

}  // namespace

int RunWindowMode(int showCommand) {
  // Must precede the DPI query and the window's creation; otherwise Windows reports 96 DPI and
  // stretches the window itself.
  SetProcessDPIAware();
  if (HDC screen = GetDC(nullptr)) {
    // 96 DPI is scale 1, so 144 DPI gives 1.5 and a window of 1290 x 810 pixels below.
    DpiScale = static_cast<float>(GetDeviceCaps(screen, LOGPIXELSX)) / 96.0f;
    ReleaseDC(nullptr, screen);
  }
  std::u16string gdiplusFailure;
  // A failure here does not end the run: the window still opens, and WM_CREATE still starts the
  // worker.
  if (gdip::Startup(&gdiplusFailure)) {
    const FontChoice fonts = ChooseUiFonts(gdip::InstalledFonts());
    Fonts = fonts.fonts;
    if (!fonts.substitutions.empty()) LogWrite(u"window fonts: %s", fonts.substitutions);
  } else {
    LogWrite(u"GDI+ unavailable (%s): nothing is drawn in the window", gdiplusFailure);
  }
  BackgroundImage = gdip::LoadResourceImage(kBackgroundResource);

  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.style = CS_DROPSHADOW;
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  windowClass.lpszClassName = kClassName;
  if (!RegisterClassExW(&windowClass)) {
    ShutDown();
    return 1;
  }

  const int width = static_cast<int>(860 * DpiScale);
  const int height = static_cast<int>(540 * DpiScale);
  // The full primary screen stands in if the work area cannot be read. At scale 1, a work area of
  // 1920 x 1040 from the origin puts the window at 530, 250.
  RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int x = work.left + ((work.right - work.left) - width) / 2;
  const int y = work.top + ((work.bottom - work.top) - height) / 2;

  MainWindow = CreateWindowExW(WS_EX_APPWINDOW, kClassName, L"Vorand",
                               WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX, x, y, width, height,
                               nullptr, nullptr, instance, nullptr);
  if (!MainWindow) {
    // A run may have started while the window was being made: stop it first.
    QuitRequested.exchange(true);
    ShutDown();
    return 1;
  }
  ShowWindow(MainWindow, showCommand);

  MSG message;
  // GetMessageW returns 0 for WM_QUIT and -1 for an error; both end the loop.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  ShutDown();
  return 0;
}
