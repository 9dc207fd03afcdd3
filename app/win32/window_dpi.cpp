/*
 * Divides a reported DPI by 96 to get a scale; where a newer call is absent or fails, the monitor
 * path falls back to the screen's device context and the window path to 0.
 */
#include "app/win32/window_dpi.h"

#include "platform/win32/system_dll.h"

namespace {

constexpr float kBaseDpi = 96.0f;
constexpr int kEffectiveDpi = 0;  // MDT_EFFECTIVE_DPI

float SystemScale() {
  float scale = 1.0f;
  // Without a screen context the scale stays 1.0.
  if (HDC screen = GetDC(nullptr)) {
    scale = static_cast<float>(GetDeviceCaps(screen, LOGPIXELSX)) / kBaseDpi;
    ReleaseDC(nullptr, screen);
  }
  return scale;
}

}  // namespace

float MonitorScaleAt(POINT point) {
  using DpiForMonitor = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  static const DpiForMonitor dpiForMonitor =
      SystemFunction<DpiForMonitor>(L"shcore.dll", "GetDpiForMonitor");
  HMONITOR monitor = MonitorFromPoint(point, MONITOR_DEFAULTTOPRIMARY);
  UINT x = 0, y = 0;
  // A reported 144 gives 144 / 96 = 1.5; a failed call or a zero x goes on to SystemScale.
  if (dpiForMonitor && monitor && SUCCEEDED(dpiForMonitor(monitor, kEffectiveDpi, &x, &y)) && x)
    return static_cast<float>(x) / kBaseDpi;
  return SystemScale();
}

float WindowScale(HWND window) {
  using DpiForWindow = UINT(WINAPI*)(HWND);
  static const DpiForWindow dpiForWindow =
      SystemFunction<DpiForWindow>(L"user32.dll", "GetDpiForWindow");
  const UINT dpi = dpiForWindow ? dpiForWindow(window) : 0;
  return dpi ? static_cast<float>(dpi) / kBaseDpi : 0.0f;
}
