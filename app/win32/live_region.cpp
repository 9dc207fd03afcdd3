#include "app/win32/live_region.h"

#include <oleacc.h>

namespace {

// UI Automation's LiveSetting property and its value Polite (uiautomation.h).
constexpr GUID kLiveSettingProperty = {
    0xc12bcd8e, 0x2a8e, 0x4950, {0x8a, 0xe7, 0x36, 0x25, 0x11, 0x1d, 0x58, 0xeb}};
constexpr LONG kPolite = 1;
constexpr CLSID kAccPropServices = {
    0xb5f8350b, 0x0548, 0x48b1, {0xa6, 0xee, 0x88, 0xbd, 0x00, 0xb4, 0xa5, 0xe7}};
constexpr IID kIAccPropServices = {
    0x6e26e776, 0x04f0, 0x495d, {0x80, 0xe4, 0x33, 0x30, 0x35, 0x2e, 0x31, 0x69}};

IAccPropServices* Services = nullptr;  // the window thread's
bool Unavailable = false;               // asked once and refused
LONG MarkedChild = 0;                   // 0: none

IAccPropServices* TheServices() {
  if (!Services && !Unavailable) {
    void* made = nullptr;
    if (SUCCEEDED(CoCreateInstance(kAccPropServices, nullptr, CLSCTX_INPROC_SERVER,
                                   kIAccPropServices, &made)))
      Services = static_cast<IAccPropServices*>(made);
    else
      Unavailable = true;
  }
  return Services;
}

void Unmark(HWND window) {
  if (!MarkedChild || !Services) return;
  Services->ClearHwndProps(window, static_cast<DWORD>(OBJID_CLIENT),
                           static_cast<DWORD>(MarkedChild), &kLiveSettingProperty, 1);
  MarkedChild = 0;
}

}  // namespace

bool MarkLiveRegion(HWND window, LONG childId) {
  if (childId == MarkedChild) return true;
  IAccPropServices* services = TheServices();
  if (!services) return false;
  Unmark(window);
  VARIANT polite = {};
  polite.vt = VT_I4;
  polite.lVal = kPolite;
  if (FAILED(services->SetHwndProp(window, static_cast<DWORD>(OBJID_CLIENT),
                                   static_cast<DWORD>(childId), kLiveSettingProperty, polite)))
    return false;
  MarkedChild = childId;
  return true;
}

void ClearLiveRegion(HWND window) {
  Unmark(window);
  if (Services) Services->Release();
  Services = nullptr;
  Unavailable = false;
}
