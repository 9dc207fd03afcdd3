#include "app/win32/taskbar_button.h"

#include <shobjidl.h>

#include "base/log.h"

namespace {

TBPFLAG FlagOf(TaskbarState state) {
  switch (state) {
    case TaskbarState::Normal: return TBPF_NORMAL;
    case TaskbarState::Paused: return TBPF_PAUSED;
    case TaskbarState::None: break;
  }
  return TBPF_NOPROGRESS;
}

ITaskbarList3* MakeTaskbarList() {
  ITaskbarList3* list = nullptr;
  HRESULT made = CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_ITaskbarList3, reinterpret_cast<void**>(&list));
  if (SUCCEEDED(made)) made = list->HrInit();
  if (SUCCEEDED(made)) return list;
  if (list) list->Release();
  LogWrite(u"the taskbar button shows no progress (error 0x%08lx)",
           static_cast<unsigned long>(made));
  return nullptr;
}

// Flashes the button until the window comes to the front; the window itself stays still.
void Flash(HWND hwnd) {
  FLASHWINFO info{};
  info.cbSize = sizeof info;
  info.hwnd = hwnd;
  info.dwFlags = FLASHW_TRAY | FLASHW_TIMERNOFG;
  FlashWindowEx(&info);
}

}  // namespace

TaskbarButton::~TaskbarButton() {
  if (list_) list_->Release();
}

UINT TaskbarButton::CreatedMessage() {
  static const UINT message = RegisterWindowMessageW(L"TaskbarButtonCreated");
  return message;
}

void TaskbarButton::Tick(HWND hwnd, const WindowState& state) {
  if (!tried_) {
    tried_ = true;
    list_ = MakeTaskbarList();
    // The launcher runs elevated: without this the system keeps Explorer's
    // message that the button was made again (after Explorer restarted) away.
    ChangeWindowMessageFilterEx(hwnd, CreatedMessage(), MSGFLT_ALLOW, nullptr);
  }
  const TaskbarCalls calls = NextTaskbarCalls(memory_, TaskbarShowFor(state), GameReadyFor(state),
                                              GetForegroundWindow() == hwnd);
  if (list_ && calls.setState) list_->SetProgressState(hwnd, FlagOf(calls.show.state));
  if (list_ && calls.setValue)
    list_->SetProgressValue(hwnd, static_cast<ULONGLONG>(calls.show.perMille), 1000);
  if (calls.flash) Flash(hwnd);
}
