#include "app/win32/window_accessible.h"

#include <oleacc.h>

#include <string>

#include "app/win32/live_region.h"
#include "base/messages.h"
#include "platform/win32/system_dll.h"

namespace {

// EVENT_OBJECT_LIVEREGIONCHANGED (Windows 8 and later; older systems ignore it).
constexpr DWORD kLiveRegionChanged = 0x8019;

using LresultFromObjectFn = LRESULT(WINAPI*)(REFIID, WPARAM, LPUNKNOWN);
using AccessibleObjectFromWindowFn = HRESULT(WINAPI*)(HWND, DWORD, REFIID, void**);
using SysAllocStringFn = BSTR(WINAPI*)(const OLECHAR*);

BSTR NewBstr(const std::u16string& text) {
  static const SysAllocStringFn alloc =
      SystemFunction<SysAllocStringFn>(L"oleaut32.dll", "SysAllocString");
  if (!alloc) return nullptr;
  return alloc(reinterpret_cast<const OLECHAR*>(text.c_str()));
}

LONG RoleOf(AccessibleRole role) {
  switch (role) {
    case AccessibleRole::PushButton: return ROLE_SYSTEM_PUSHBUTTON;
    case AccessibleRole::CheckBox: return ROLE_SYSTEM_CHECKBUTTON;
    case AccessibleRole::Slider: return ROLE_SYSTEM_SLIDER;
    case AccessibleRole::SpinButton: return ROLE_SYSTEM_SPINBUTTON;
    case AccessibleRole::ProgressBar: return ROLE_SYSTEM_PROGRESSBAR;
    case AccessibleRole::StaticText: break;
  }
  return ROLE_SYSTEM_STATICTEXT;
}

LONG StateOf(const AccessibleItem& item) {
  LONG state = 0;
  if (item.focusable) state |= STATE_SYSTEM_FOCUSABLE;
  if (item.focused) state |= STATE_SYSTEM_FOCUSED;
  if (item.disabled) state |= STATE_SYSTEM_UNAVAILABLE;
  if (item.checked) state |= STATE_SYSTEM_CHECKED;
  if (!item.focusable) state |= STATE_SYSTEM_READONLY;
  return state;
}

// The default action a screen reader offers for an item: a button is pressed,
// a check box ticked or unticked; the selectors, sliders and texts have none
// (their arrows and keys change them). Null for none.
const char16_t* DefaultActionOf(const AccessibleItem& item) {
  if (!item.focusable) return nullptr;
  if (item.role == AccessibleRole::PushButton) return LocalText(Text::Press);
  if (item.role == AccessibleRole::CheckBox)
    return LocalText(item.checked ? Text::Uncheck : Text::Check);
  return nullptr;
}

void SetI4(VARIANT* v, LONG value) {
  v->vt = VT_I4;
  v->lVal = value;
}

class WindowAccessible final : public IAccessible {
 public:
  explicit WindowAccessible(AccessibleHost* host) : host_(host) {}
  void Disconnect() { host_ = nullptr; }

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IAccessible) {
      *out = static_cast<IAccessible*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return left;
  }

  // IDispatch: not offered; clients use the IAccessible methods.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }

  // IAccessible
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
    if (!parent) return E_POINTER;
    *parent = nullptr;
    if (!host_) return E_FAIL;
    static const AccessibleObjectFromWindowFn fromWindow =
        SystemFunction<AccessibleObjectFromWindowFn>(L"oleacc.dll", "AccessibleObjectFromWindow");
    if (!fromWindow) return S_FALSE;
    return fromWindow(host_->window, static_cast<DWORD>(OBJID_WINDOW), IID_IDispatch,
                      reinterpret_cast<void**>(parent));
  }
  HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override {
    if (!count) return E_POINTER;
    if (!host_) return E_FAIL;
    *count = static_cast<LONG>(host_->items().size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    std::vector<AccessibleItem> items;
    if (Lookup(child, items) <= 0) return E_INVALIDARG;
    return S_FALSE;  // simple elements: the client speaks to them through their child id
  }
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
    return Text(child, name, [](const AccessibleItem& i) { return i.name; }, u"Vorand");
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
    return Text(child, value, [](const AccessibleItem& i) { return i.value; }, u"");
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT, BSTR* text) override {
    if (text) *text = nullptr;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
    if (!role) return E_POINTER;
    std::vector<AccessibleItem> items;
    const LONG id = Lookup(child, items);
    if (id < 0) return E_INVALIDARG;
    SetI4(role, id == CHILDID_SELF ? ROLE_SYSTEM_CLIENT : RoleOf(items[id - 1].role));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
    if (!state) return E_POINTER;
    std::vector<AccessibleItem> items;
    const LONG id = Lookup(child, items);
    if (id < 0) return E_INVALIDARG;
    if (id == CHILDID_SELF) {
      LONG self = STATE_SYSTEM_FOCUSABLE;
      if (GetFocus() == host_->window) self |= STATE_SYSTEM_FOCUSED;
      SetI4(state, self);
    } else {
      SetI4(state, StateOf(items[id - 1]));
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT, BSTR* help) override {
    if (help) *help = nullptr;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT, LONG* topic) override {
    if (file) *file = nullptr;
    if (topic) *topic = 0;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT, BSTR* keys) override {
    if (keys) *keys = nullptr;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override {
    if (!focus) return E_POINTER;
    focus->vt = VT_EMPTY;
    if (!host_) return E_FAIL;
    if (GetFocus() != host_->window) return S_FALSE;
    const std::vector<AccessibleItem> items = host_->items();
    SetI4(focus, CHILDID_SELF);
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].focused) SetI4(focus, static_cast<LONG>(i + 1));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) override {
    if (!selection) return E_POINTER;
    selection->vt = VT_EMPTY;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
    return Text(child, action, [](const AccessibleItem& i) {
      const char16_t* text = DefaultActionOf(i);
      return std::u16string(text ? text : u"");
    }, u"");
  }
  HRESULT STDMETHODCALLTYPE accSelect(LONG flags, VARIANT child) override {
    std::vector<AccessibleItem> items;
    const LONG id = Lookup(child, items);
    if (id < 0) return E_INVALIDARG;
    if (!(flags & SELFLAG_TAKEFOCUS)) return S_FALSE;
    SetFocus(host_->window);
    if (id > 0 && items[id - 1].focusable) host_->focus(items[id - 1].action);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accLocation(LONG* left, LONG* top, LONG* width, LONG* height,
                                        VARIANT child) override {
    if (!left || !top || !width || !height) return E_POINTER;
    std::vector<AccessibleItem> items;
    const LONG id = Lookup(child, items);
    if (id < 0) return E_INVALIDARG;
    RECT r{};
    if (id == CHILDID_SELF) {
      GetClientRect(host_->window, &r);
    } else {
      const RectF& b = items[id - 1].bounds;
      r = RECT{static_cast<LONG>(b.x), static_cast<LONG>(b.y),
               static_cast<LONG>(b.x + b.width + 0.5f), static_cast<LONG>(b.y + b.height + 0.5f)};
    }
    POINT origin{r.left, r.top};
    ClientToScreen(host_->window, &origin);
    *left = origin.x;
    *top = origin.y;
    *width = r.right - r.left;
    *height = r.bottom - r.top;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accNavigate(LONG direction, VARIANT start, VARIANT* end) override {
    if (!end) return E_POINTER;
    end->vt = VT_EMPTY;
    std::vector<AccessibleItem> items;
    const LONG id = Lookup(start, items);
    if (id < 0) return E_INVALIDARG;
    const LONG count = static_cast<LONG>(items.size());
    LONG to = 0;
    if (id == CHILDID_SELF && direction == NAVDIR_FIRSTCHILD) to = 1;
    else if (id == CHILDID_SELF && direction == NAVDIR_LASTCHILD) to = count;
    else if (id > 0 && (direction == NAVDIR_NEXT || direction == NAVDIR_DOWN)) to = id + 1;
    else if (id > 0 && (direction == NAVDIR_PREVIOUS || direction == NAVDIR_UP)) to = id - 1;
    if (to < 1 || to > count) return S_FALSE;
    SetI4(end, to);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* found) override {
    if (!found) return E_POINTER;
    found->vt = VT_EMPTY;
    if (!host_) return E_FAIL;
    POINT point{x, y};
    ScreenToClient(host_->window, &point);
    RECT client{};
    GetClientRect(host_->window, &client);
    if (!PtInRect(&client, point)) return S_FALSE;
    const std::vector<AccessibleItem> items = host_->items();
    SetI4(found, CHILDID_SELF);
    for (size_t i = 0; i < items.size(); ++i) {
      const RectF& b = items[i].bounds;
      if (point.x >= b.x && point.x < b.x + b.width && point.y >= b.y && point.y < b.y + b.height)
        SetI4(found, static_cast<LONG>(i + 1));
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
    std::vector<AccessibleItem> items;
    const LONG id = Lookup(child, items);
    if (id < 0) return E_INVALIDARG;
    if (id == CHILDID_SELF || !DefaultActionOf(items[id - 1])) return DISP_E_MEMBERNOTFOUND;
    host_->run(items[id - 1].action);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

 private:
  // The child id of a VARIANT (0 for the client area itself, 1..n for the
  // items), filling items; -1 when it names nothing or the window is gone.
  LONG Lookup(const VARIANT& child, std::vector<AccessibleItem>& items) {
    if (!host_ || child.vt != VT_I4) return -1;
    items = host_->items();
    if (child.lVal == CHILDID_SELF) return CHILDID_SELF;
    if (child.lVal < 1 || child.lVal > static_cast<LONG>(items.size())) return -1;
    return child.lVal;
  }

  template <typename Field>
  HRESULT Text(const VARIANT& child, BSTR* out, Field field, const char16_t* self) {
    if (!out) return E_POINTER;
    *out = nullptr;
    std::vector<AccessibleItem> items;
    const LONG id = Lookup(child, items);
    if (id < 0) return E_INVALIDARG;
    const std::u16string text = id == CHILDID_SELF ? std::u16string(self) : field(items[id - 1]);
    if (text.empty()) return S_FALSE;
    *out = NewBstr(text);
    return *out ? S_OK : E_OUTOFMEMORY;
  }

  LONG refs_ = 1;
  AccessibleHost* host_;
};

WindowAccessible* Object = nullptr;  // the window's one object; the window thread's

}  // namespace

LRESULT AnswerGetObject(AccessibleHost& host, WPARAM wParam, LPARAM lParam) {
  if (static_cast<DWORD>(lParam) != static_cast<DWORD>(OBJID_CLIENT)) return 0;
  static const LresultFromObjectFn fromObject =
      SystemFunction<LresultFromObjectFn>(L"oleacc.dll", "LresultFromObject");
  if (!fromObject) return 0;
  if (!Object) Object = new WindowAccessible(&host);
  return fromObject(IID_IAccessible, wParam, static_cast<IAccessible*>(Object));
}

void AnnounceAccessibleChanges(HWND window, const std::vector<AccessibleItem>& before,
                               const std::vector<AccessibleItem>& after) {
  const AccessibleChanges changes = CompareAccessibleItems(before, after);
  auto notify = [&](DWORD event, size_t index) {
    NotifyWinEvent(event, window, OBJID_CLIENT, static_cast<LONG>(index + 1));
  };
  if (changes.reordered) NotifyWinEvent(EVENT_OBJECT_REORDER, window, OBJID_CLIENT, CHILDID_SELF);
  // The mark follows the status line to its place on the screen on show.
  for (size_t i = 0; i < after.size(); ++i)
    if (after[i].live) MarkLiveRegion(window, static_cast<LONG>(i + 1));
  for (size_t i : changes.names) {
    notify(EVENT_OBJECT_NAMECHANGE, i);
    if (after[i].live) notify(kLiveRegionChanged, i);
  }
  for (size_t i : changes.values) notify(EVENT_OBJECT_VALUECHANGE, i);
  for (size_t i : changes.states) notify(EVENT_OBJECT_STATECHANGE, i);
  if (changes.focus >= 0 && GetFocus() == window)
    notify(EVENT_OBJECT_FOCUS, static_cast<size_t>(changes.focus));
}

void DisconnectAccessible(HWND window) {
  ClearLiveRegion(window);
  if (!Object) return;
  Object->Disconnect();
  Object->Release();
  Object = nullptr;
}
