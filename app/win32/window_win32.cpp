// The launcher's borderless window: creation, the message loop, and the
// window procedure that turns messages into the portable input handling of
// ui/window_input.h and paints through GDI+.
#include <windows.h>
#include <windowsx.h>

#include <atomic>
#include <vector>

#include "app/startup.h"
#include "app/win32/window_accessible.h"
#include "app/win32/taskbar_button.h"
#include "app/win32/window_dpi.h"
#include "base/log.h"
#include "core/process_values.h"
#include "core/status_board.h"
#include "platform/process.h"
#include "platform/win32/system_dll.h"
#include "platform/window.h"
#include "ui/accessible_items.h"
#include "ui/high_contrast_canvas.h"
#include "ui/launcher_screen.h"
#include "ui/pause_control.h"
#include "ui/win32/gdiplus_canvas.h"
#include "ui/window_input.h"
#include "update/run/update_worker.h"

namespace {

constexpr wchar_t kClassName[] = L"VorandLauncher";
constexpr UINT_PTR kStatusTimer = 1;
constexpr int kBackgroundResource = 101;
// Set on a window that is closing (or restarting the launcher): a second
// launcher does not bring it to the front but waits for its end.
constexpr wchar_t kEndingProperty[] = L"VorandLauncherEnding";

void MarkEnding(HWND hwnd) { SetPropW(hwnd, kEndingProperty, reinterpret_cast<HANDLE>(1)); }

HWND MainWindow = nullptr;
gdip::GpImage* BackgroundImage = nullptr;
WindowState Window;
UiFonts Fonts;  // chosen once at start
StatusTimerCopies TimerCopies;
TaskbarButton* Taskbar = nullptr;  // lives as long as the message loop

UiContext Context() { return UiContext{Window, DpiScale, DefaultActionServices()}; }

// What screen readers were last told: the items of the screen on show.
std::vector<AccessibleItem> LastAccessibleItems;

// Tells screen readers what changed since they were last told. Called where
// the window's state or the status board changes, not from the paint, which a
// minimised or covered window does not get.
void AnnounceChanges(HWND hwnd) {
  std::vector<AccessibleItem> items = AccessibleItems(Window, DpiScale);
  AnnounceAccessibleChanges(hwnd, LastAccessibleItems, items);
  LastAccessibleItems = std::move(items);
}

void Apply(HWND hwnd, const UiResponse& r) {
  // A change paints at once: the paint registers the hit regions, so input
  // already queued behind this one (a second click on a busy machine) meets
  // what the change shows, not the screen before it.
  if (r.invalidate) {
    InvalidateRect(hwnd, nullptr, FALSE);
    UpdateWindow(hwnd);
    AnnounceChanges(hwnd);
  }
  if (r.capture) SetCapture(hwnd);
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
  if (r.command == WindowCommand::Destroy) {
    MarkEnding(hwnd);
    BeginLauncherEnd();
    DestroyWindow(hwnd);
  }
}

// What screen readers see: the items of the screen on show, and the object
// that serves them.
AccessibleHost Accessible{
    nullptr,
    [] { return AccessibleItems(Window, DpiScale); },
    [](int32_t action) {
      UiContext ctx = Context();
      Apply(Accessible.window, RunAction(ctx, action));
    },
    [](int32_t action) {
      Window.focusAction = action;
      InvalidateRect(Accessible.window, nullptr, FALSE);
      AnnounceChanges(Accessible.window);
    },
};

uint32_t SystemColor(int index) {
  const COLORREF c = GetSysColor(index);  // 0x00BBGGRR
  return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}

// True, with the system's colours, while Windows runs in high contrast.
bool HighContrastColors(ContrastColors* colors) {
  HIGHCONTRASTW state{};
  state.cbSize = sizeof(state);
  if (!SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(state), &state, 0) ||
      !(state.dwFlags & HCF_HIGHCONTRASTON))
    return false;
  colors->window = SystemColor(COLOR_WINDOW);
  colors->windowText = SystemColor(COLOR_WINDOWTEXT);
  colors->highlight = SystemColor(COLOR_HIGHLIGHT);
  colors->highlightText = SystemColor(COLOR_HIGHLIGHTTEXT);
  colors->grayText = SystemColor(COLOR_GRAYTEXT);
  return true;
}

void Paint(HWND hwnd, HDC dc) {
  RECT client{};
  GetClientRect(hwnd, &client);
  const int width = client.right - client.left;
  const int height = client.bottom - client.top;
  gdip::OffscreenFrame frame(width, height);
  if (!frame.graphics()) return;  // minimised, or GDI+ is missing
  gdip::GdiplusCanvas canvas(frame.graphics());
  ContrastColors contrast;
  if (HighContrastColors(&contrast)) {
    // The system's colours, no artwork behind the texts.
    HighContrastCanvas highContrast(canvas, contrast);
    PaintWindow(highContrast, static_cast<float>(width), static_cast<float>(height), DpiScale,
                nullptr, Window, Fonts);
  } else {
    const CanvasImage picture = gdip::DescribeImage(BackgroundImage);
    PaintWindow(canvas, static_cast<float>(width), static_cast<float>(height), DpiScale,
                picture.handle ? &picture : nullptr, Window, Fonts);
  }
  frame.CopyTo(dc);
}

void OnStatusTimer(HWND hwnd) {
  {
    UiContext ctx = Context();
    const UiResponse started = OnGameStartTick(ctx);
    Apply(hwnd, started);
    if (started.command == WindowCommand::Destroy) return;
    Apply(hwnd, OnSettingsSaveTick(ctx));
    Apply(hwnd, OnPauseTick(ctx));
  }
  if (Taskbar) Taskbar->Tick(hwnd, Window);
  const StatusTimerResult result = CheckStatusBoard(TimerCopies);
  if (result.repaint) {
    InvalidateRect(hwnd, nullptr, FALSE);
    AnnounceChanges(hwnd);  // a new status text is told even while minimised
  }
  if (result.restart) {
    // The window closes whether or not the new launcher could be started:
    // its file is in place for the player's next start.
    MarkEnding(hwnd);
    RestartLauncher();
    DestroyWindow(hwnd);
  }
}

void AskForRoundedCorners(HWND hwnd) {
  using SetAttribute = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
  static const SetAttribute set =
      SystemFunction<SetAttribute>(L"dwmapi.dll", "DwmSetWindowAttribute");
  if (!set) return;
  const DWORD round = 2;       // DWMWCP_ROUND
  set(hwnd, 33, &round, sizeof(round));  // DWMWA_WINDOW_CORNER_PREFERENCE; older systems refuse
}

UiKey KeyOf(WPARAM virtualKey) {
  const bool shift = GetKeyState(VK_SHIFT) < 0;
  return virtualKey == VK_ESCAPE   ? UiKey::Escape
         : virtualKey == VK_RETURN ? UiKey::Enter
         : virtualKey == VK_SPACE  ? UiKey::Space
         : virtualKey == VK_TAB    ? (shift ? UiKey::BackTab : UiKey::Tab)
         : virtualKey == VK_LEFT   ? UiKey::Left
         : virtualKey == VK_RIGHT  ? UiKey::Right
                                   : UiKey::Other;
}

// The keyboard and the mouse, through the portable window logic; false for
// any other message.
bool OnInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  const int x = GET_X_LPARAM(lParam);
  const int y = GET_Y_LPARAM(lParam);
  UiContext ctx = Context();
  switch (message) {
    case WM_KEYDOWN: Apply(hwnd, OnKeyDown(ctx, KeyOf(wParam))); return true;
    case WM_MOUSEMOVE: Apply(hwnd, OnMouseMove(ctx, x, y)); return true;
    case WM_LBUTTONDOWN: Apply(hwnd, OnButtonDown(ctx, x, y)); return true;
    case WM_LBUTTONUP:
      ReleaseCapture();
      Apply(hwnd, OnButtonUp(ctx, x, y));
      return true;
    case WM_MOUSELEAVE: Apply(hwnd, OnMouseLeave(ctx)); return true;
    default: return false;
  }
}

// Moved to a monitor of another scale: take the rectangle Windows suggests
// and lay everything out again at the new scale.
void OnDpiChanged(HWND hwnd, WPARAM wParam, LPARAM lParam) {
  DpiScale = static_cast<float>(LOWORD(wParam)) / 96.0f;
  const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
  SetWindowPos(hwnd, nullptr, suggested->left, suggested->top,
               suggested->right - suggested->left, suggested->bottom - suggested->top,
               SWP_NOZORDER | SWP_NOACTIVATE);
  InvalidateRect(hwnd, nullptr, FALSE);
  UpdateWindow(hwnd);  // the hit regions follow the new layout at once
  AnnounceChanges(hwnd);
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      Accessible.window = hwnd;
      AskForRoundedCorners(hwnd);
      SetTimer(hwnd, kStatusTimer, 100, nullptr);
      StartWorker(false);
      return 0;
    case WM_CLOSE:  // Alt+F4 and the system menu
      MarkEnding(hwnd);
      BeginLauncherEnd();
      DestroyWindow(hwnd);
      return 0;
    case WM_GETOBJECT:
      if (const LRESULT answer = AnswerGetObject(Accessible, wParam, lParam)) return answer;
      break;
    case WM_DESTROY:
      MarkEnding(hwnd);
      DisconnectAccessible(hwnd);
      BeginLauncherEnd();
      KillTimer(hwnd, kStatusTimer);
      PostQuitMessage(0);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (dc) Paint(hwnd, dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_DPICHANGED: OnDpiChanged(hwnd, wParam, lParam); return 0;
    case WM_SYSCOLORCHANGE:
    case WM_THEMECHANGED:
    case WM_SETTINGCHANGE:  // high contrast switched on or off, or its colours changed
      InvalidateRect(hwnd, nullptr, FALSE);
      break;
    case WM_ERASEBKGND:
      return 1;  // every paint covers the whole client area
    case WM_TIMER:
      OnStatusTimer(hwnd);
      return 0;
    case WM_SETCURSOR:
      if (LOWORD(lParam) == HTCLIENT) return TRUE;  // the last mouse move set it
      break;
    case WM_NCHITTEST: {
      POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      ScreenToClient(hwnd, &point);
      return IsDragArea(Window, DpiScale, point.x, point.y) ? HTCAPTION : HTCLIENT;
    }
    default:
      if (OnInput(hwnd, message, wParam, lParam)) return 0;
      if (Taskbar && message == TaskbarButton::CreatedMessage()) {
        Taskbar->Recreated();
        return 0;
      }
      break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// The update run and the START GAME requests are ended by the caller.
void ShutDown() {
  gdip::DisposeImage(BackgroundImage);
  BackgroundImage = nullptr;
  gdip::Shutdown();
}

// The window's rectangle at the current scale, centred in the work area.
RECT CentredFrame(const RECT& work) {
  const int width = static_cast<int>(860 * DpiScale);
  const int height = static_cast<int>(540 * DpiScale);
  const int x = work.left + ((work.right - work.left) - width) / 2;
  const int y = work.top + ((work.bottom - work.top) - height) / 2;
  return RECT{x, y, x + width, y + height};
}

struct ComUse {
  bool started;
  ~ComUse() {
    if (started) CoUninitialize();
  }
};

}  // namespace

int RunWindowMode(int showCommand) {
  // The manifest declares the DPI awareness; the window starts at the scale of
  // the monitor it is centred on (the primary one's work area) and follows
  // WM_DPICHANGED.
  RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  DpiScale = MonitorScaleAt(POINT{(work.left + work.right) / 2, (work.top + work.bottom) / 2});
  // Screen readers reach the window's accessible object through COM.
  const ComUse com{SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))};
  std::u16string gdiplusFailure;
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

  RECT frame = CentredFrame(work);
  MainWindow = CreateWindowExW(WS_EX_APPWINDOW, kClassName, L"Vorand",
                               WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX, frame.left, frame.top,
                               frame.right - frame.left, frame.bottom - frame.top, nullptr,
                               nullptr, instance, nullptr);
  if (!MainWindow) {
    // A run may have started while the window was being made: stop it first.
    BeginLauncherEnd();
    ShutDown();
    return 1;
  }
  // The window's own scale, where the system tells it, wins over the guess.
  const float given = WindowScale(MainWindow);
  if (given > 0 && given != DpiScale) {
    DpiScale = given;
    frame = CentredFrame(work);
    SetWindowPos(MainWindow, nullptr, frame.left, frame.top, frame.right - frame.left,
                 frame.bottom - frame.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ShowWindow(MainWindow, showCommand);

  TaskbarButton taskbar;
  Taskbar = &taskbar;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  Taskbar = nullptr;
  ShutDown();
  return 0;
}

namespace {

struct WindowSearch {
  std::wstring folder;
  HWND found = nullptr;
};

// The folder of the program that owns the window, with its last "\"; the
// program's path is read whole, however deep the folder.
std::wstring OwnerFolder(HWND hwnd) {
  DWORD processId = 0;
  GetWindowThreadProcessId(hwnd, &processId);
  const std::u16string path = plat::ProcessImagePath(processId);
  const size_t slash = path.find_last_of(u'\\');
  if (slash == std::u16string::npos) return {};
  return std::wstring(path.begin(), path.begin() + slash + 1);
}

BOOL CALLBACK MatchLauncherWindow(HWND hwnd, LPARAM lParam) {
  auto* search = reinterpret_cast<WindowSearch*>(lParam);
  wchar_t className[64];
  if (!GetClassNameW(hwnd, className, 64) || lstrcmpW(className, kClassName) != 0) return TRUE;
  if (GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId()) return TRUE;
  if (GetPropW(hwnd, kEndingProperty)) return TRUE;  // it is ending: its lock comes free
  const std::wstring folder = OwnerFolder(hwnd);
  if (folder.empty() || CompareStringOrdinal(folder.c_str(), static_cast<int>(folder.size()),
                                             search->folder.c_str(),
                                             static_cast<int>(search->folder.size()),
                                             TRUE) != CSTR_EQUAL)
    return TRUE;
  search->found = hwnd;
  return FALSE;
}

}  // namespace

bool BringLauncherWindowToFront(const std::u16string& folder) {
  WindowSearch search;
  search.folder.assign(folder.begin(), folder.end());
  EnumWindows(MatchLauncherWindow, reinterpret_cast<LPARAM>(&search));
  if (!search.found) return false;
  if (IsIconic(search.found)) ShowWindow(search.found, SW_RESTORE);
  SetForegroundWindow(search.found);
  return true;
}
