// The window table: creation and destruction, window properties, position and visibility,
// focus, painting requests and the default window procedure.
#include <algorithm>
#include <atomic>

#include "platform/ascii_case.h"
#include "platform/codepage.h"
#include "platform/gui/list_controls_internal.h"
#include "platform/gui/window_internal.h"

namespace platform {
namespace detail {
namespace {

// Maps each handle's integer value to its window, ordered by value. Every lookup and change goes
// through this map under WindowsMutex(). An entry is added only after the window is fully set up
// and removed last in DestroyWindow.
std::map<uintptr_t, std::shared_ptr<Window>>& Table() {
  static auto* table = new std::map<uintptr_t, std::shared_ptr<Window>>();
  return *table;
}
// Maps lowered class names to their procedures. A second registration of the same name, in any
// ASCII case, replaces the first.
std::map<std::wstring, WNDPROC>& Classes() {
  static auto* classes = new std::map<std::wstring, WNDPROC>();
  return *classes;
}
// Handles start at 0x10000 and each new window takes the next multiple of 4 (0x10000, 0x10004,
// ...). So a later window always sorts after an earlier one in Table().
std::atomic<uintptr_t> g_nextHandle{0x10000};
// The single focused window across all top-level windows. It is null when nothing has the focus,
// and it is read and written only under WindowsMutex().
HWND g_focus = nullptr;

// Class names are names: ASCII case, whatever the locale.
std::wstring Lower(std::wstring s) { return AsciiLowered(std::move(s)); }

// Window rects are kept relative to the parent, or to the screen for top-level windows. The client
// area is therefore just the size with its origin at 0,0. For example, {10,20,110,70} gives
// {0,0,100,50}.
RECT ClientRectOf(const Window& w) {
  return RECT{0, 0, w.rect.right - w.rect.left, w.rect.bottom - w.rect.top};
}

}  // namespace

// It is recursive because many functions below hold it while calling Find, TopLevel or
// IsWindowVisible, which take it again on the same thread.
std::recursive_mutex& WindowsMutex() {
  static auto* mutex = new std::recursive_mutex();
  return *mutex;
}

std::shared_ptr<Window> Find(HWND hwnd) {
  if (!hwnd) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
  // The handle is only a key. It never points at memory, so it is looked up rather than
  // dereferenced.
  auto it = Table().find(reinterpret_cast<uintptr_t>(hwnd));
  return it == Table().end() ? nullptr : it->second;
}

// Returns a copy, so callers may destroy windows while they iterate without invalidating the loop.
std::vector<std::shared_ptr<Window>> AllWindows() {
  std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
  std::vector<std::shared_ptr<Window>> out;
  for (auto& entry : Table()) out.push_back(entry.second);
  return out;
}

// Climbs the parent links to the window that has no parent. On the way it adds each child's offset
// within its parent to the point handed back. It returns null for an unknown handle, or when a
// parent link leads to a window no longer in the table.
std::shared_ptr<Window> TopLevel(HWND hwnd, POINT* offset) {
  std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
  POINT at;
  auto window = Find(hwnd);
  while (window && window->parent) {
    at.x += window->rect.left;
    at.y += window->rect.top;
    window = Find(window->parent);
  }
  if (offset) *offset = at;
  return window;
}

// The procedure is copied under the lock and called after the lock is released, so window code
// never runs while holding the windows' lock. An unknown handle gives 0 without calling anything.
LRESULT CallProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
    auto window = Find(hwnd);
    if (!window) return 0;
    proc = window->proc;
  }
  return proc ? proc(hwnd, message, wParam, lParam) : DefWindowProcW(hwnd, message, wParam, lParam);
}

// Follows the resource-name convention in which values below 0x10000 are integer ids cast to
// pointers. Otherwise it parses an optional leading '#' and decimal digits: "#123" and "123" give
// 123, "12a" gives -1, and an empty string gives 0. There is no overflow check on long digit
// strings.
int ResourceId(const wchar_t* name) {
  const auto value = reinterpret_cast<uintptr_t>(name);
  if (value < 0x10000) return static_cast<int>(value);
  if (name[0] == L'#') name++;
  int id = 0;
  for (; *name; ++name) {
    if (*name < L'0' || *name > L'9') return -1;
    id = id * 10 + (*name - L'0');
  }
  return id;
}

}  // namespace detail

using namespace detail;

// Always succeeds. A null proc is stored as given.
bool RegisterWindowClass(const std::wstring& className, WNDPROC proc) {
  std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
  Classes()[Lower(className)] = proc;
  return true;
}

HWND CreateWindowExW(DWORD exStyle, const wchar_t* className, const wchar_t* title, DWORD style,
                     int x, int y, int width, int height, HWND parent, HMENU menuOrId,
                     HINSTANCE instance, void* param) {
  // "edit" and the list controls have built-in procedures. The dialog class "#32770" is left with
  // no procedure here so that CreateDialogWindow can set one. Any other class must have been
  // registered, or creation fails with null before a handle is taken.
  auto window = std::make_shared<Window>();
  window->className = className ? className : L"";
  const std::wstring cls = Lower(window->className);
  {
    std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
    if (cls == L"edit") {
      window->proc = EditProc;
    } else if (WNDPROC listProc = ListControlProc(cls)) {
      window->proc = listProc;
    } else if (cls != L"#32770") {
      auto it = Classes().find(cls);
      if (it == Classes().end()) return nullptr;
      window->proc = it->second;
    }
  }
  window->handle = reinterpret_cast<HWND>(g_nextHandle.fetch_add(4));
  window->queue = CurrentQueue();
  // WS_VISIBLE is stripped so the window starts hidden. The ShowWindow call at the end then sees a
  // real hidden-to-shown change and sends WM_SHOWWINDOW and a full repaint.
  window->style = style & ~WS_VISIBLE;
  window->exStyle = exStyle;
  window->text = title ? title : L"";
  // Only x is checked for CW_USEDEFAULT, and y is used as given. Negative sizes become 0, so the
  // rect is never inverted.
  if (x == CW_USEDEFAULT) x = 0;
  width = std::max(width, 0);
  height = std::max(height, 0);
  window->rect = RECT{x, y, x + width, y + height};
  // A child must name an existing parent, and its menu argument is read as the control id. A
  // top-level window gets the top-level ancestor of the given parent as its owner, plus its own
  // white pixel buffer of the window's size.
  if (style & WS_CHILD) {
    if (!Find(parent)) return nullptr;
    window->parent = parent;
    window->id = static_cast<int>(reinterpret_cast<intptr_t>(menuOrId));
  } else {
    auto owner = TopLevel(parent, nullptr);
    window->owner = owner ? owner->handle : nullptr;
    window->surface = std::make_shared<PixelBuffer>();
    window->surface->Resize(width, height, 0xFFFFFF);
  }
  {
    std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
    Table()[reinterpret_cast<uintptr_t>(window->handle)] = window;
  }
  // Only top-level windows have a backend counterpart, and it is created before WM_CREATE so the
  // procedure can already talk to it.
  if (!window->parent) CurrentBackend().Create(window);
  CREATESTRUCTW cs;
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menuOrId;
  cs.hwndParent = parent;
  cs.cx = width;
  cs.cy = height;
  cs.x = x;
  cs.y = y;
  cs.style = style;
  cs.lpszName = title;
  cs.lpszClass = className;
  cs.dwExStyle = exStyle;
  if (window->proc) {
    // A WM_CREATE result of -1 undoes the creation through DestroyWindow, which sends WM_DESTROY
    // and removes the table entry, and the caller gets null.
    if (CallProc(window->handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
      DestroyWindow(window->handle);
      return nullptr;
    }
  }
  if (style & WS_VISIBLE) ShowWindow(window->handle, SW_SHOW);
  return window->handle;
}

// Used by the dialog code to create a dialog window without class lookup.
namespace detail {
// Passes the style without WS_VISIBLE and then fills in the dialog fields. Because the dialog
// class has no procedure, CreateWindowExW skips WM_CREATE for it. Showing the dialog is left to
// the caller.
HWND CreateDialogWindow(DWORD style, DWORD exStyle, const std::wstring& title, RECT rect,
                        HWND owner, WNDPROC proc, DLGPROC dialogProc) {
  HWND hwnd = CreateWindowExW(exStyle, L"#32770", title.c_str(), style & ~WS_VISIBLE, rect.left,
                              rect.top, rect.right - rect.left, rect.bottom - rect.top, owner,
                              nullptr, nullptr, nullptr);
  // Returns null without changes if creation failed.
  if (auto window = Find(hwnd)) {
    std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
    window->isDialog = true;
    window->proc = proc;
    window->dialogProc = dialogProc;
  }
  return hwnd;
}
}  // namespace detail

// The destroying flag makes a nested or repeated call for the same window return 1 at once. This
// happens when a child's WM_DESTROY handler destroys its parent, or when an owned window is
// reached twice through the recursion.
BOOL DestroyWindow(HWND hwnd) {
  auto window = Find(hwnd);
  if (!window) return 0;
  {
    std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
    if (window->destroying) return 1;
    window->destroying = true;
  }
  // Children and owned windows go first.
  for (const auto& other : AllWindows()) {
    // This recurses, so grandchildren and windows owned by owned windows go too, each before its
    // own parent.
    if (other->parent == hwnd || other->owner == hwnd) DestroyWindow(other->handle);
  }
  if (!window->parent && (window->style & WS_VISIBLE)) CurrentBackend().Show(window, false);
  // These messages are sent while the entry is still in the table, so the procedure can still read
  // its window and its children's state.
  SendMessageW(hwnd, WM_DESTROY, 0, 0);
  SendMessageW(hwnd, WM_NCDESTROY, 0, 0);
  if (GetCapture() == hwnd) ReleaseCapture();
  ForgetPointerHeldBy(hwnd);
  {
    // Timers for this window are dropped under the queue's own mutex, which is separate from the
    // windows' lock.
    std::lock_guard<std::mutex> lock(window->queue->mutex);
    auto& timers = window->queue->timers;
    timers.erase(std::remove_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.hwnd == hwnd; }),
                 timers.end());
  }
  if (!window->parent) CurrentBackend().Destroy(window);
  std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
  // The focus is cleared without WM_KILLFOCUS, since the window is going away.
  if (g_focus == hwnd) g_focus = nullptr;
  // The deleter runs under the windows' lock before the entry is erased.
  if (window->classDataDeleter) window->classDataDeleter();
  window->classData = nullptr;
  Table().erase(reinterpret_cast<uintptr_t>(hwnd));
  return 1;
}

BOOL IsWindow(HWND hwnd) { return Find(hwnd) ? 1 : 0; }

// A null procedure falls back to the default handling, just as CallProc does.
LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(hwnd, message, wParam, lParam) : DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Messages not handled below return 0. Unknown handles also return 0.
  auto window = Find(hwnd);
  if (!window) return 0;
  switch (message) {
    // Closing by default means destroying: WM_CLOSE goes straight to DestroyWindow.
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_NCLBUTTONDOWN:
      // Only a press on the caption starts dragging. The press point comes from the packed signed
      // coordinates in lParam.
      if (wParam == HTCAPTION) StartCaptionDrag(hwnd, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_SETTEXT: {
      {
        std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
        // A null text pointer clears the text. Top-level windows then push the new title to the
        // backend.
        window->text = lParam ? reinterpret_cast<const wchar_t*>(lParam) : L"";
      }
      if (!window->parent) CurrentBackend().SetTitle(window);
      return 1;
    }
    case WM_GETTEXT: {
      std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
      auto* out = reinterpret_cast<wchar_t*>(lParam);
      // wParam is the buffer size including the terminator. For text "hello world" and wParam 5,
      // it copies "hell", writes a 0 after it, and returns 4. A zero size writes nothing.
      if (!out || wParam == 0) return 0;
      const size_t n = std::min(window->text.size(), static_cast<size_t>(wParam - 1));
      std::copy_n(window->text.data(), n, out);
      out[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
      std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
      return static_cast<LRESULT>(window->text.size());
    }
    case WM_SETICON: {
      HICON old;
      {
        std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
        // ICON_BIG fills slot 1, and any other wParam fills slot 0. The previous icon of that slot
        // is returned.
        const int which = wParam == ICON_BIG ? 1 : 0;
        old = window->icons[which];
        window->icons[which] = reinterpret_cast<HICON>(lParam);
      }
      if (!window->parent) CurrentBackend().SetIcon(window);
      return reinterpret_cast<LRESULT>(old);
    }
    case WM_SETFONT: {
      std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
      // The redraw flag in lParam is not used, so no repaint follows a font change.
      window->font = reinterpret_cast<HFONT>(wParam);
      return 0;
    }
    case WM_GETFONT: {
      std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
      return reinterpret_cast<LRESULT>(window->font);
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // Begin/End with nothing drawn validates the pending update, so an unhandled WM_PAINT does
      // not keep coming back.
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_QUERYUISTATE: {
      auto top = TopLevel(hwnd, nullptr);
      std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
      // Focus cues are a property of the whole top-level window. Any window inside it reports
      // hidden focus unless the top-level window has cues turned on.
      return top && top->focusCues ? 0 : UISF_HIDEFOCUS;
    }
    case WM_CHANGEUISTATE:
      // Only the hide-focus flag is handled. UIS_CLEAR turns cues on and UIS_SET turns them off,
      // while UIS_INITIALIZE and other flags are ignored.
      if ((HIWORD(wParam) & UISF_HIDEFOCUS) && (LOWORD(wParam) == UIS_SET || LOWORD(wParam) == UIS_CLEAR)) {
        if (auto top = TopLevel(hwnd, nullptr)) SetFocusCues(top->handle, LOWORD(wParam) == UIS_CLEAR);
      }
      return 0;
    case WM_MOUSEWHEEL: {
      // Not taken here: the window holding this one may scroll.
      HWND parent;
      {
        std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
        parent = window->parent;
      }
      // The wheel climbs one parent per call. Each parent's own default handling passes it on
      // again, up to the top-level window, which returns 0.
      return parent ? SendMessageW(parent, message, wParam, lParam) : 0;
    }
    default:
      return 0;
  }
}

// An unknown window or index gives 0.
intptr_t GetWindowLongPtrW(HWND hwnd, int index) {
  std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
  auto window = Find(hwnd);
  if (!window) return 0;
  switch (index) {
    case GWL_STYLE: return window->style;
    case GWL_EXSTYLE: return window->exStyle;
    case GWLP_USERDATA: return window->userData;
    case GWLP_ID: return window->id;
    case GWLP_WNDPROC: return reinterpret_cast<intptr_t>(window->proc);
    case DWLP_USER: return window->dialogUser;
    case DWLP_MSGRESULT: return window->dialogResultLong;
    default: return 0;
  }
}

// Returns the previous value. An unknown index changes nothing and returns 0. Changing GWL_STYLE
// here does not notify the backend or repaint.
intptr_t SetWindowLongPtrW(HWND hwnd, int index, intptr_t value) {
  std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
  auto window = Find(hwnd);
  if (!window) return 0;
  intptr_t old = 0;
  switch (index) {
    case GWL_STYLE: old = window->style; window->style = static_cast<DWORD>(value); break;
    case GWL_EXSTYLE: old = window->exStyle; window->exStyle = static_cast<DWORD>(value); break;
    case GWLP_USERDATA: old = window->userData; window->userData = value; break;
    case GWLP_ID: old = window->id; window->id = static_cast<int>(value); break;
    case GWLP_WNDPROC:
      old = reinterpret_cast<intptr_t>(window->proc);
      window->proc = reinterpret_cast<WNDPROC>(value);
      break;
    case DWLP_USER: old = window->dialogUser; window->dialogUser = value; break;
    case DWLP_MSGRESULT: old = window->dialogResultLong; window->dialogResultLong = value; break;
    default: break;
  }
  return old;
}

HWND GetParent(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
  auto window = Find(hwnd);
  if (!window) return nullptr;
  // A child reports its parent and a top-level window reports its owner, so a top-level window
  // with no owner gives null.
  return window->parent ? window->parent : window->owner;
}

HWND GetWindow(HWND hwnd, UINT relation) {
  std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
  auto window = Find(hwnd);
  if (!window) return nullptr;
  // If no visible, enabled popup is owned (directly or through a chain of owners) by this window,
  // the window itself is returned. Any relation other than GW_ENABLEDPOPUP or GW_OWNER gives null.
  if (relation == GW_ENABLEDPOPUP) {
    const HWND popup = EnabledPopupOf(hwnd);
    return popup ? popup : hwnd;
  }
  return relation == GW_OWNER ? window->owner : nullptr;
}

// Only direct children count. If several share an id, the oldest, which has the lowest handle, is
// returned.
HWND GetDlgItem(HWND dialog, int id) {
  std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
  for (const auto& window : AllWindows()) {
    if (window->parent == dialog && window->id == id) return window->handle;
  }
  return nullptr;
}

// Searches only top-level windows that are not being destroyed. A null class or title matches
// anything. The class is compared in ASCII case, the title exactly. The oldest match wins.
HWND FindWindowW(const wchar_t* className, const wchar_t* title) {
  std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
  for (const auto& window : AllWindows()) {
    if (window->parent || window->destroying) continue;
    if (className && Lower(window->className) != Lower(className)) continue;
    if (title && window->text != title) continue;
    return window->handle;
  }
  return nullptr;
}

std::thread::id GetWindowThread(HWND hwnd) {
  auto window = Find(hwnd);
  return window ? window->queue->thread : std::thread::id();
}

BOOL SetWindowTextW(HWND hwnd, const wchar_t* text) {
  if (!IsWindow(hwnd)) return 0;
  return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : L"")) ? 1 : 0;
}

BOOL SetWindowTextA(HWND hwnd, const char* text) {
  // The narrow text is converted from the ANSI code page, and null becomes empty.
  const std::wstring wide = MultiByteToWide(CP_ACP, text ? std::string(text) : std::string());
  return SetWindowTextW(hwnd, wide.c_str());
}

int GetWindowTextW(HWND hwnd, wchar_t* buffer, int maxCount) {
  // maxCount counts the terminator, as in WM_GETTEXT. Unlike that message, the text is read
  // directly, without going through the window's procedure.
  if (!buffer || maxCount <= 0) return 0;
  std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
  auto window = Find(hwnd);
  if (!window) {
    buffer[0] = 0;
    return 0;
  }
  const size_t n = std::min(window->text.size(), static_cast<size_t>(maxCount - 1));
  std::copy_n(window->text.data(), n, buffer);
  buffer[n] = 0;
  return static_cast<int>(n);
}

int GetWindowTextLengthW(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
  auto window = Find(hwnd);
  return window ? static_cast<int>(window->text.size()) : 0;
}

std::wstring GetWindowTextString(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
  auto window = Find(hwnd);
  return window ? window->text : std::wstring();
}

BOOL ShowWindow(HWND hwnd, int command) {
  auto window = Find(hwnd);
  if (!window) return 0;
  bool wasVisible;
  // Every command except SW_HIDE shows the window. Only the minimize commands set minimized, and
  // every other showing command clears it.
  bool show = command != SW_HIDE;
  {
    std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
    wasVisible = (window->style & WS_VISIBLE) != 0;
    if (command == SW_MINIMIZE || command == SW_SHOWMINIMIZED) {
      window->minimized = true;
    } else if (show) {
      window->minimized = false;
    }
    if (show) {
      window->style |= WS_VISIBLE;
    } else {
      window->style &= ~WS_VISIBLE;
    }
  }
  if (!window->parent) {
    // A hidden top-level window is made visible in the backend before being minimized. SW_RESTORE
    // reaches the backend even when the window is already visible, so it can be brought back from
    // the minimized state.
    if (command == SW_MINIMIZE || command == SW_SHOWMINIMIZED) {
      if (!wasVisible) CurrentBackend().Show(window, true);
      CurrentBackend().Minimize(window);
    } else if (show != wasVisible || command == SW_RESTORE) {
      CurrentBackend().Show(window, show);
    }
  }
  // WM_SHOWWINDOW is sent only on a real change. A window becoming visible gets its whole client
  // area marked for painting.
  if (show != wasVisible) SendMessageW(hwnd, WM_SHOWWINDOW, show ? 1 : 0, 0);
  if (show && !wasVisible) InvalidateRect(hwnd, nullptr, 1);
  // A hidden window loses the focus, and is told so (an edit field stops showing its caret).
  if (!show && GetFocus() == hwnd) SetFocus(nullptr);
  // The result is the previous visibility, not success.
  return wasVisible ? 1 : 0;
}

// A window counts as visible only if it and every ancestor up to its top-level window carry
// WS_VISIBLE. A broken parent link gives 0.
BOOL IsWindowVisible(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
  auto window = Find(hwnd);
  while (window) {
    if (!(window->style & WS_VISIBLE)) return 0;
    if (!window->parent) return 1;
    window = Find(window->parent);
  }
  return 0;
}

BOOL IsIconic(HWND hwnd) {
  auto window = Find(hwnd);
  return window && window->minimized ? 1 : 0;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  auto window = Find(hwnd);
  if (!window) return 0;
  bool wasDisabled;
  {
    std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
    wasDisabled = (window->style & WS_DISABLED) != 0;
    if (enable) {
      window->style &= ~WS_DISABLED;
    } else {
      window->style |= WS_DISABLED;
    }
  }
  if (!enable) {
    // A disabled window gives up the mouse capture that it or one of its children holds,
    // as the dialog manager's cancel-mode does: a modal box opened from a press's handler
    // (whose window captured the press) must get the pointer.
    bool holds = false;
    {
      std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
      for (auto holder = Find(GetCapture()); holder && !holds; holder = Find(holder->parent)) {
        holds = holder->handle == hwnd;
      }
    }
    if (holds) ReleaseCapture();
    // A disabled window takes no pointer input: for a top-level one (a modal box opening over
    // it) the pointer has left, and whatever it showed under the pointer goes back to normal.
    if (!wasDisabled && !window->parent) PostMessageW(hwnd, WM_MOUSELEAVE, 0, 0);
  }
  // wasDisabled equal to enable means the state really changed. For example, a disabled window
  // given enable=TRUE gets WM_ENABLE(1), while enabling an already-enabled one sends nothing. Edit
  // fields are repainted to show their new look. The class check is exact, so only "edit" and
  // "Edit" match.
  if (wasDisabled == static_cast<bool>(enable)) {
    PostMessageW(hwnd, WM_ENABLE, enable ? 1 : 0, 0);
    if (window->className == L"edit" || window->className == L"Edit") InvalidateRect(hwnd, nullptr, 1);
  }
  // Returns the previous disabled state.
  return wasDisabled ? 1 : 0;
}

BOOL IsWindowEnabled(HWND hwnd) {
  // Asked from the display's thread too, while a modal loop disables the window.
  std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
  auto window = Find(hwnd);
  return window && !(window->style & WS_DISABLED) ? 1 : 0;
}

// The z-order argument is ignored. With SWP_NOSIZE the old size is kept. With SWP_NOMOVE and a
// size of 200x100, a window at {10,10,60,60} becomes {10,10,210,110} and gets WM_SIZE but no
// WM_MOVE.
BOOL SetWindowPos(HWND hwnd, HWND, int x, int y, int width, int height, UINT flags) {
  auto window = Find(hwnd);
  if (!window) return 0;
  // Taken before the windows' lock, which the backend's choice must never wait under.
  Backend* backend = window->parent ? nullptr : &CurrentBackend();
  RECT old, now;
  bool moved = false, sized = false;
  {
    std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
    old = window->rect;
    now = old;
    if (!(flags & SWP_NOMOVE)) {
      now.left = x;
      now.top = y;
    }
    const int w = (flags & SWP_NOSIZE) ? old.right - old.left : std::max(width, 0);
    const int h = (flags & SWP_NOSIZE) ? old.bottom - old.top : std::max(height, 0);
    now.right = now.left + w;
    now.bottom = now.top + h;
    window->rect = now;
    if (window->surface) {
      // Only top-level windows have a surface. Its pixels are resized under its own mutex, keeping
      // the top-left part and filling new area with white.
      std::lock_guard<std::mutex> surfaceLock(window->surface->mutex);
      window->surface->Resize(w, h, 0xFFFFFF);
    }
    moved = now.left != old.left || now.top != old.top;
    sized = now.right - now.left != old.right - old.left || now.bottom - now.top != old.bottom - old.top;
    // Under the same lock as the new rect: the display's thread, reading a notice of an earlier
    // place meanwhile, must already see the move as one still to be sent, or it would take
    // that place for the window's and the move would carry it.
    if ((moved || sized) && backend) backend->Move(window);
  }
  // Messages go out only for real changes and after the lock is released, so handlers may call
  // back in freely.
  if (moved) SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(now.left, now.top));
  if (sized) SendMessageW(hwnd, WM_SIZE, 0, MAKELPARAM(now.right - now.left, now.bottom - now.top));
  // SWP_SHOWWINDOW shows without a minimize or restore, through SW_SHOWNA.
  if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, SW_SHOWNA);
  if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
  // A move alone is not repainted, because the client coordinates do not change.
  if (sized && !(flags & SWP_NOREDRAW)) InvalidateRect(hwnd, nullptr, 1);
  return 1;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  // MoveWindow always moves and sizes. A repaint of FALSE only suppresses the invalidation.
  return SetWindowPos(hwnd, nullptr, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// The screen origin is the top-level window's position plus the summed offsets of the window
// within its ancestors. The size is the window's own size, with no frame added.
BOOL GetWindowRect(HWND hwnd, RECT* rect) {
  POINT offset;
  auto top = TopLevel(hwnd, &offset);
  auto window = Find(hwnd);
  if (!top || !window || !rect) return 0;
  std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
  const RECT client = ClientRectOf(*window);
  rect->left = top->rect.left + offset.x;
  rect->top = top->rect.top + offset.y;
  rect->right = rect->left + client.right;
  rect->bottom = rect->top + client.bottom;
  return 1;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
  auto window = Find(hwnd);
  if (!window || !rect) return 0;
  std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
  *rect = ClientRectOf(*window);
  return 1;
}

BOOL ClientToScreen(HWND hwnd, POINT* point) {
  RECT r;
  // Window and client origins coincide here because windows have no frame. Converting a point just
  // adds or subtracts the window's screen origin.
  if (!point || !GetWindowRect(hwnd, &r)) return 0;
  point->x += r.left;
  point->y += r.top;
  return 1;
}

BOOL ScreenToClient(HWND hwnd, POINT* point) {
  RECT r;
  if (!point || !GetWindowRect(hwnd, &r)) return 0;
  point->x -= r.left;
  point->y -= r.top;
  return 1;
}

// lastFocus is updated even when the focus does not change. A null hwnd has no top-level window,
// so focus history is left alone.
HWND SetFocus(HWND hwnd) {
  HWND old;
  {
    std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
    // The window remembers it, to give it back when the display's focus returns.
    if (auto top = TopLevel(hwnd, nullptr)) top->lastFocus = hwnd;
    old = g_focus;
    // Setting the focus that is already held returns at once, without messages.
    if (old == hwnd) return old;
    g_focus = hwnd;
  }
  // The messages are posted, not sent, so they reach each window's own queue. Each carries the
  // other window's handle.
  if (old) PostMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  if (hwnd) PostMessageW(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

namespace detail {
namespace {

// Whether a window is in top (or is top) and may take the focus.
bool FocusableIn(HWND hwnd, const std::shared_ptr<Window>& top) {
  auto holder = TopLevel(hwnd, nullptr);
  // Being inside top is required so that focus restored to a window cannot jump into another
  // top-level window.
  return holder && holder == top && !holder->destroying && IsWindowVisible(hwnd) && IsWindowEnabled(hwnd);
}

// The control of a top-level window that had the focus last, if it can still take it.
HWND LastFocusOf(const std::shared_ptr<Window>& top) {
  std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
  // A lastFocus equal to the top-level window itself counts as none, so the caller decides the
  // fallback.
  return top->lastFocus && top->lastFocus != top->handle && FocusableIn(top->lastFocus, top) ? top->lastFocus : nullptr;
}

}  // namespace

// Used after an owned box closes. The focus goes back to `before` if it lies in the owner's
// top-level window. Otherwise it goes to that window's last focusable control, and if there is
// none, to the window itself. The backend is then asked to focus the top-level window.
void ReturnFocus(HWND owner, HWND before) {
  auto ownerTop = TopLevel(owner, nullptr);
  if (!ownerTop) return;
  auto beforeTop = TopLevel(before, nullptr);
  HWND to = beforeTop && beforeTop->handle == ownerTop->handle ? before : LastFocusOf(ownerTop);
  SetFocus(to ? to : ownerTop->handle);
  CurrentBackend().Focus(ownerTop);
}

// Aligns g_focus with what the display reports. When focus comes in, it restores the last focused
// control unless the focus is already inside or the window is hidden or disabled. When it goes
// out, it clears the focus only if the focus is still inside this window.
void NoteDisplayFocus(HWND topLevel, bool in) {
  HWND to = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
    auto top = Find(topLevel);
    if (!top || top->parent || top->destroying) return;
    auto focusTop = TopLevel(g_focus, nullptr);
    const bool inside = focusTop && focusTop == top;
    if (!in) {
      if (!inside) return;  // the layer's focus went elsewhere already
    } else {
      if (inside || !(top->style & WS_VISIBLE) || (top->style & WS_DISABLED)) return;
      to = LastFocusOf(top);
      if (!to) to = topLevel;
    }
  }
  // Leaving keeps lastFocus as it is: SetFocus(null) records nothing.
  SetFocus(to);
}

// A candidate must be top-level, visible, enabled, not layered or transparent, and owned by owner
// either directly or through its owner's owner and so on.
HWND EnabledPopupOf(HWND owner) {
  std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
  HWND found = nullptr;
  // The table goes by handle, which grows with each window made: the last match is the newest.
  for (const auto& entry : Table()) {
    const Window& w = *entry.second;
    if (w.parent || w.destroying || !(w.style & WS_VISIBLE) || (w.style & WS_DISABLED) ||
        (w.exStyle & (WS_EX_LAYERED | WS_EX_TRANSPARENT))) {
      continue;
    }
    int depth = 0;
    HWND up = w.owner;
    // The walk is capped at 64 steps, so a chain that long, or one that loops, is treated as not
    // owned.
    while (up && up != owner && depth++ < 64) {
      auto next = Find(up);
      up = next ? next->owner : nullptr;
    }
    if (up == owner && owner) found = w.handle;
  }
  return found;
}

// Only top-level windows can be marked. A child or unknown handle is ignored.
void MarkBox(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
  if (auto window = Find(hwnd); window && !window->parent) window->box = true;
}

// Does nothing when the state is unchanged. Otherwise the window itself and every window under it
// get WM_UPDATEUISTATE. The handles are collected under the lock and the messages posted after it
// is released.
void SetFocusCues(HWND topLevel, bool shown) {
  std::vector<HWND> told;
  {
    std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
    auto top = Find(topLevel);
    if (!top || top->parent || top->focusCues == shown) return;
    top->focusCues = shown;
    for (const auto& entry : Table()) {
      auto holder = TopLevel(entry.second->handle, nullptr);
      if (holder == top) told.push_back(entry.second->handle);
    }
  }
  const WPARAM change = MAKEWPARAM(shown ? UIS_CLEAR : UIS_SET, static_cast<int>(UISF_HIDEFOCUS));
  for (HWND hwnd : told) PostMessageW(hwnd, WM_UPDATEUISTATE, change, 0);
}

}  // namespace detail

HWND GetFocus() {
  std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
  return g_focus;
}

// The area is clipped to the client rect, and an empty result marks nothing but still returns 1. A
// pending area grows to the bounding box: {0,0,10,10} plus {20,5,30,15} gives {0,0,30,15}. The
// erase flag is ignored.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL) {
  auto window = Find(hwnd);
  if (!window) return 0;
  {
    std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
    RECT r = ClientRectOf(*window);
    if (rect) IntersectRect(&r, &r, rect);
    if (r.right <= r.left || r.bottom <= r.top) return 1;
    if (window->hasUpdate) {
      window->update.left = std::min(window->update.left, r.left);
      window->update.top = std::min(window->update.top, r.top);
      window->update.right = std::max(window->update.right, r.right);
      window->update.bottom = std::max(window->update.bottom, r.bottom);
    } else {
      window->update = r;
      window->hasUpdate = true;
    }
  }
  // The paint is noted after the lock is released.
  NotePaint(window);
  return 1;
}

// The rect argument is ignored, and the whole pending area is cleared.
BOOL ValidateRect(HWND hwnd, const RECT*) {
  auto window = Find(hwnd);
  if (!window) return 0;
  std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
  window->hasUpdate = false;
  return 1;
}

BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL) {
  auto window = Find(hwnd);
  if (!window) return 0;
  std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
  // Without pending area the output rect is zeroed and the result is 0.
  if (rect) *rect = window->hasUpdate ? window->update : RECT{};
  return window->hasUpdate ? 1 : 0;
}

BOOL UpdateWindow(HWND hwnd) {
  auto window = Find(hwnd);
  // Nothing is pending, so nothing is done, and the result is still 1.
  if (!window || !window->hasUpdate) return 1;
  MSG msg;
  msg.hwnd = hwnd;
  msg.message = WM_PAINT;
  // On the window's own thread the paint is dispatched right away. From another thread it is only
  // noted, to be painted by the owning thread.
  if (window->queue == CurrentQueue()) {
    DispatchMessageW(&msg);
  } else {
    NotePaint(window);
  }
  return 1;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint) {
  auto window = Find(hwnd);
  if (!window || !paint) return nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
    // Without pending area the whole client rect is given. Either way the update is cleared here,
    // so areas invalidated while painting are kept for the next WM_PAINT.
    paint->rcPaint = window->hasUpdate ? window->update : ClientRectOf(*window);
    paint->fErase = 0;
    window->hasUpdate = false;
  }
  paint->hdc = GetDC(hwnd);
  return paint->hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
  if (paint && paint->hdc) ReleaseDC(hwnd, paint->hdc);
  return 1;
}

void detail::PixelBuffer::Resize(int w, int h, uint32_t fill) {
  // Keeps the overlapping top-left block, row by row, and fills the rest with fill. Going from 3x2
  // to 2x4, the first two pixels of each old row are kept and rows 2 and 3 are filled. An
  // unchanged size keeps the pixels as they are.
  if (w == width && h == height) return;
  std::vector<uint32_t> next(static_cast<size_t>(w) * h, fill);
  for (int y = 0; y < std::min(h, height); ++y) {
    std::copy_n(&pixels[static_cast<size_t>(y) * width], std::min(w, width), &next[static_cast<size_t>(y) * w]);
  }
  pixels.swap(next);
  width = w;
  height = h;
}

}  // namespace platform
