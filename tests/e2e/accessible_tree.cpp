// A screen reader's view of the launcher's window, for the window tests: reads
// the accessible tree of the window of class "VorandLauncher" through MSAA
// and prints it as JSON, one object per child, or watches the window's events.
//
//   accessible_tree dump           the client area and its children
//   accessible_tree watch SECONDS  the name, value, state and focus events of
//                                  that time, with the child's name then
//   accessible_tree act NAME       the default action of the child of that
//                                  name (accDoDefaultAction); exit code 6
//                                  when there is none, 7 when it was refused
#include <windows.h>
#include <oleacc.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string Utf8(const wchar_t* text) {
  if (!text) return {};
  // A length of -1 makes the count include the terminating null: "AB" gives 3, so the string is
  // sized 2 and the second call's null lands on the string's own terminator. A failed conversion
  // gives 0 and so an empty string.
  const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(length > 0 ? length - 1 : 0, '\0');
  if (length > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
  return out;
}

std::string Json(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Takes ownership of the BSTR and frees it, so the caller must not use it afterwards; null gives
// an empty string.
std::string Take(BSTR text) {
  std::string out = Utf8(text);
  if (text) SysFreeString(text);
  return out;
}

VARIANT Child(LONG id) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = id;
  return v;
}

// The results of the calls are not checked; the starting values stand in for what the object
// doesn't provide. A missing text prints as "", a role or state that is not a VT_I4 as -1, and an
// unknown location as zeros.
std::string Describe(IAccessible* object, LONG id) {
  const VARIANT child = Child(id);
  BSTR name = nullptr, value = nullptr, action = nullptr;
  object->get_accName(child, &name);
  object->get_accValue(child, &value);
  object->get_accDefaultAction(child, &action);
  VARIANT role, state;
  VariantInit(&role);
  VariantInit(&state);
  object->get_accRole(child, &role);
  object->get_accState(child, &state);
  LONG x = 0, y = 0, w = 0, h = 0;
  object->accLocation(&x, &y, &w, &h, child);
  char numbers[160];
  std::snprintf(numbers, sizeof numbers,
                "\"role\": %ld, \"state\": %ld, \"location\": [%ld, %ld, %ld, %ld]",
                role.vt == VT_I4 ? role.lVal : -1L, state.vt == VT_I4 ? state.lVal : -1L, x, y, w,
                h);
  return "{\"id\": " + std::to_string(id) + ", \"name\": " + Json(Take(name)) +
         ", \"value\": " + Json(Take(value)) + ", \"default\": " + Json(Take(action)) + ", " +
         numbers + "}";
}

// The caller owns the returned reference and must Release it; null when the window gives no
// accessible object.
IAccessible* ClientOf(HWND window) {
  IAccessible* object = nullptr;
  if (FAILED(AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                        reinterpret_cast<void**>(&object))))
    return nullptr;
  return object;
}

int Dump(HWND window) {
  IAccessible* object = ClientOf(window);
  if (!object) {
    std::fprintf(stderr, "no accessible object\n");
    return 3;
  }
  LONG count = 0;
  object->get_accChildCount(&count);
  std::vector<VARIANT> children(count > 0 ? count : 0);
  LONG obtained = 0;
  if (count > 0 && FAILED(AccessibleChildren(object, 0, count, children.data(), &obtained))) {
    std::fprintf(stderr, "AccessibleChildren failed\n");
    return 4;
  }
  std::printf("{\"self\": %s, \"children\": [\n", Describe(object, CHILDID_SELF).c_str());
  // Goes by obtained, not count, since fewer children may be delivered than were announced.
  for (LONG i = 0; i < obtained; ++i) {
    // A child handed over as an object of its own, not as a number, gets -1 and prints as null,
    // which keeps the positions in the array. VariantClear then releases that object.
    const LONG id = children[i].vt == VT_I4 ? children[i].lVal : -1;
    std::printf("  %s%s\n", id > 0 ? Describe(object, id).c_str() : "null",
                i + 1 < obtained ? "," : "");
    VariantClear(&children[i]);
  }
  std::printf("]}\n");
  object->Release();
  return 0;
}

void CALLBACK OnEvent(HWINEVENTHOOK, DWORD event, HWND window, LONG objectId, LONG childId, DWORD,
                      DWORD) {
  // Events also come for other parts of a window, such as its frame or the caret; only those of
  // the client area are described.
  if (objectId != OBJID_CLIENT) return;
  IAccessible* object = ClientOf(window);
  std::string described = "null";
  if (object) {
    // The child is queried when the event is delivered, so its values can be newer than the event
    // itself.
    described = Describe(object, childId);
    object->Release();
  }
  std::printf("{\"event\": %lu, \"child\": %s}\n", static_cast<unsigned long>(event),
              described.c_str());
  // Output to a pipe is buffered in blocks; the flush lets a reader see each event as it happens.
  std::fflush(stdout);
}

int Act(HWND window, const std::string& wanted) {
  IAccessible* object = ClientOf(window);
  if (!object) return 3;
  LONG count = 0;
  object->get_accChildCount(&count);
  int code = 6;
  // The code doubles as the loop condition: 6 means not found yet, so the first child with the
  // wanted name ends the search, whether its action succeeds (0) or is refused (7).
  for (LONG id = 1; id <= count && code == 6; ++id) {
    BSTR name = nullptr;
    object->get_accName(Child(id), &name);
    if (Take(name) == wanted) code = SUCCEEDED(object->accDoDefaultAction(Child(id))) ? 0 : 7;
  }
  object->Release();
  return code;
}

int Watch(int seconds) {
  // An out-of-context hook calls OnEvent on this thread through its message queue, so nothing
  // arrives unless the loop below keeps pumping messages.
  HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_CREATE, 0x8019, nullptr, OnEvent, 0, 0,
                                       WINEVENT_OUTOFCONTEXT);
  if (!hook) return 5;
  // Widened before multiplying, so that a large number of seconds doesn't overflow an int.
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000;
  while (GetTickCount64() < end) {
    // Wakes for a message or after 50 ms, so the deadline is noticed even when no event comes.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
  UnhookWinEvent(hook);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // COM must be ready on this thread before any accessible object is asked for, and stay so until
  // the last is released.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  HWND window = FindWindowW(L"VorandLauncher", nullptr);
  if (!window) {
    std::fprintf(stderr, "no launcher window\n");
    return 2;
  }
  const std::string mode = argc > 1 ? argv[1] : "dump";
  // Any word other than watch or act dumps the tree. Watching lasts 5 seconds when no time is
  // given, and the helper's result becomes the exit code: 3 for no accessible object, 4 for
  // unreadable children, 5 for no event hook.
  const int code = mode == "watch" ? Watch(argc > 2 ? std::atoi(argv[2]) : 5)
                   : mode == "act"  ? Act(window, argc > 2 ? argv[2] : "")
                                    : Dump(window);
  CoUninitialize();
  return code;
}
