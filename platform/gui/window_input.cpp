// Input routing (mouse capture, caption drag, child windows, keyboard focus), the backend
// choice, screen facts, icons, strings and debugger output.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/codepage.h"
#include "platform/resources.h"
#include "platform/gui/window_internal.h"

namespace platform {
using namespace detail;

namespace {

HWND g_capture = nullptr;

// A caption drag in progress: the window follows the pointer until the button comes up, the
// point of it that was pressed (in its client area) staying under the pointer.
struct Drag {
  HWND hwnd = nullptr;
  POINT grab;
} g_drag;

// The last left press routed: its top-level window and where in that window it fell, as the
// display reported it.
HWND g_pressTop = nullptr;
POINT g_pressClient;

// Whether the left button is down, as the routed input last said. A window handles a press
// after the router has passed it on, possibly after its release too (a quick click): a drag
// asked for then would have no release left to end it.
bool g_buttonDown = false;

// The window the left button was pressed on, until the release. Should it go away first (a
// box closed by a key while the button is held), the press goes with it: its release may
// never come, and a press held for nothing would keep every mouse-leave away.
HWND g_pressed = nullptr;

// The window a press was posted to, until its thread has handled it. A capture that handler
// takes comes only then, after the router may already have passed on moves and the release:
// those go to the pressed window meanwhile, as though it held the pointer from the press on.
HWND g_pressPending = nullptr;

// The child window a routed press goes to, which takes the focus when its thread takes the press.
HWND g_focusOnPress = nullptr;

// The lParam of the key message the thread took last: its modifier bits answer GetKeyState.
thread_local LPARAM t_keyState = 0;

std::mutex g_backendMutex;
// Never destroyed: threads that outlive main (a dialog's workers) may still paint at exit.
Backend* g_backend = nullptr;
// Whether the last X display tried took the connection and never answered (g_backendMutex).
bool g_displaySilent = false;
int g_dpi = 0;

HWND ChildAt(HWND parent, POINT clientPoint, POINT* childPoint) {
  std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
  for (const auto& window : AllWindows()) {
    if (window->parent != parent || !(window->style & WS_VISIBLE)) continue;
    const RECT& r = window->rect;
    if (clientPoint.x >= r.left && clientPoint.x < r.right && clientPoint.y >= r.top && clientPoint.y < r.bottom) {
      POINT inner{clientPoint.x - r.left, clientPoint.y - r.top};
      HWND deeper = ChildAt(window->handle, inner, childPoint);
      if (deeper) return deeper;
      *childPoint = inner;
      return window->handle;
    }
  }
  return nullptr;
}

}  // namespace

namespace detail {

void StartCaptionDrag(HWND hwnd, int screenX, int screenY) {
  auto top = TopLevel(hwnd, nullptr);
  if (!top) return;
  std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
  if (!g_buttonDown) return;
  g_drag.hwnd = top->handle;
  // The press's own point in the window when it was this window's: the window's remembered
  // place may be out of date (a window manager moved it since).
  g_drag.grab = g_pressTop == top->handle ? g_pressClient : POINT{screenX - top->rect.left, screenY - top->rect.top};
  CurrentBackend().Capture(top, true);
}

void ForgetPointerHeldBy(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
  if (g_drag.hwnd == hwnd) g_drag.hwnd = nullptr;
  if (g_pressPending == hwnd) g_pressPending = nullptr;
  if (g_focusOnPress == hwnd) g_focusOnPress = nullptr;
  if (g_pressed == hwnd) {
    g_pressed = nullptr;
    g_buttonDown = false;
  }
}

// The wheel turns what lies under the pointer (what holds the pointer while one does); the
// message carries the screen point.
void RouteWheel(HWND topLevel, POINT client, POINT screen, WPARAM wParam) {
  HWND target = GetCapture();
  if (!target) {
    if (!IsWindowEnabled(topLevel) || !IsWindowVisible(topLevel)) return;
    POINT inner;
    HWND child = ChildAt(topLevel, client, &inner);
    if (child && !IsWindowEnabled(child)) return;
    target = child ? child : topLevel;
  }
  PostMessageW(target, WM_MOUSEWHEEL, wParam, MAKELPARAM(screen.x, screen.y));
}

// A point of a top-level window's client area in the client area of target: by target's
// place inside that window, or from the screen point when target lies in another window.
POINT PointIn(HWND target, HWND topLevel, POINT client, POINT screen) {
  POINT offset;
  auto top = TopLevel(target, &offset);
  if (top && top->handle == topLevel) return POINT{client.x - offset.x, client.y - offset.y};
  ScreenToClient(target, &screen);
  return screen;
}

void RouteMouse(HWND topLevel, UINT message, POINT client, POINT screen, WPARAM keys) {
  if (message == WM_MOUSEWHEEL) return RouteWheel(topLevel, client, screen, keys);
  HWND dragging = nullptr;
  POINT to;
  {
    std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
    if (message == WM_LBUTTONDOWN) {
      g_buttonDown = true;
      g_pressTop = topLevel;
      g_pressClient = client;
    }
    if (message == WM_LBUTTONUP) {
      g_buttonDown = false;
      g_pressed = nullptr;
    }
    if (g_drag.hwnd) {
      dragging = g_drag.hwnd;
      to = POINT{screen.x - g_drag.grab.x, screen.y - g_drag.grab.y};
      if (message == WM_LBUTTONUP) g_drag.hwnd = nullptr;
    }
  }
  if (dragging) {
    // A request: a window manager may place the window elsewhere (to keep it on the screen),
    // and where it is comes back from the display, with a WM_MOVE. Input may come from the
    // backend's own thread, which must never wait for a window thread.
    if (message == WM_MOUSEMOVE || message == WM_LBUTTONUP) {
      if (auto window = Find(dragging)) CurrentBackend().RequestMove(window, to.x, to.y);
    }
    if (message == WM_LBUTTONUP) {
      if (auto top = Find(dragging)) {
        if (GetCapture() != dragging) CurrentBackend().Capture(top, false);
      }
      PostMessageW(dragging, WM_EXITSIZEMOVE, 0, 0);
    }
    return;
  }
  HWND target;
  {
    // One look at both: the handler takes the capture before its press stops being pending.
    std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
    target = GetCapture();
    if (g_pressPending && !Find(g_pressPending)) g_pressPending = nullptr;
    if (!target && (message == WM_MOUSEMOVE || message == WM_LBUTTONUP)) target = g_pressPending;
    if (message == WM_LBUTTONUP) g_pressPending = nullptr;
  }
  POINT point = client;
  if (target) {
    point = PointIn(target, topLevel, client, screen);
  } else {
    if (!IsWindowEnabled(topLevel) || !IsWindowVisible(topLevel)) return;
    POINT inner;
    HWND child = ChildAt(topLevel, client, &inner);
    target = topLevel;
    if (child && IsWindowEnabled(child)) {
      target = child;
      point = inner;
    } else if (child) {
      return;  // a disabled child swallows the input
    }
  }
  if (message == WM_LBUTTONDOWN) {
    std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
    // A press on a child that is a tab stop gives it the focus as its thread takes the press, in
    // order with what that thread does before (an earlier press's handler may move the focus
    // too). Any other child (a box's text) leaves the focus where it is; a control that takes
    // the focus from a click in its own way (an edit field) does so in its handler.
    auto pressed = Find(target);
    g_focusOnPress = target != topLevel && pressed && (pressed->style & WS_TABSTOP) ? target : nullptr;
    g_pressPending = g_pressed = target;
    // Gone, or going, since it was found: its going may have looked for the press already.
    if (!pressed || pressed->destroying) ForgetPointerHeldBy(target);
  }
  PostMessageW(target, message, keys, MAKELPARAM(point.x, point.y));
}

void FocusOnPress(HWND hwnd) {
  {
    std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
    if (!hwnd || g_focusOnPress != hwnd) return;
    g_focusOnPress = nullptr;
  }
  SetFocus(hwnd);
}

void NotePressHandled(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
  if (g_pressPending == hwnd) g_pressPending = nullptr;
}

void RouteLeave(HWND topLevel) {
  {
    std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
    // A held press or a caption drag keeps getting the pointer's moves wherever it goes: for
    // them leaving is only moves outside, and the release decides. The release of a capture
    // outside the window brings a leave of its own.
    if (g_buttonDown || g_drag.hwnd == topLevel) return;
    auto holder = TopLevel(g_capture, nullptr);
    if (holder && holder->handle == topLevel) return;
  }
  PostMessageW(topLevel, WM_MOUSELEAVE, 0, 0);
}

namespace {

// The top-level window that takes a key the display sent to topLevel: itself while enabled;
// when a box has disabled it, the box, which has the focus before the display gives it the
// keyboard (a key pressed as the box came up is the box's, as it would be on Windows, where the
// box has the keyboard as it shows); none otherwise.
HWND KeyWindow(HWND topLevel) {
  if (IsWindowEnabled(topLevel)) return topLevel;
  return EnabledPopupOf(topLevel);
}

HWND KeyTarget(HWND topLevel) {
  HWND target = GetFocus();
  auto focusTop = TopLevel(target, nullptr);
  return focusTop && focusTop->handle == topLevel ? target : topLevel;
}

LPARAM KeyBits(UINT modifiers) {
  return 1 | ((modifiers & MOD_SHIFT) ? kKeyShiftBit : 0) | ((modifiers & MOD_CONTROL) ? kKeyControlBit : 0);
}

}  // namespace

// Keys are posted to the top-level window and find the focused window when they are taken from
// the queue: a press posted before them may move the focus (a click on a drawn control).
void RouteKey(HWND to, WPARAM virtualKey, wchar_t character, UINT modifiers, bool repeat) {
  const HWND topLevel = KeyWindow(to);
  if (!topLevel || (!virtualKey && !character)) return;
  // A key shows the focus frames, which a click alone leaves hidden.
  SetFocusCues(topLevel, true);
  const LPARAM lParam = KeyBits(modifiers) | (repeat ? KF_REPEAT_BIT : 0) | kKeyRoutedBit;
  if (virtualKey) PostMessageW(topLevel, WM_KEYDOWN, virtualKey, lParam);
  if (character) PostMessageW(topLevel, WM_CHAR, static_cast<WPARAM>(character), lParam);
}

void RouteKeyUp(HWND to, WPARAM virtualKey, UINT modifiers) {
  const HWND topLevel = KeyWindow(to);
  if (!virtualKey || !topLevel) return;
  PostMessageW(topLevel, WM_KEYUP, virtualKey, KeyBits(modifiers) | KF_REPEAT_BIT | KF_UP_BIT | kKeyRoutedBit);
}

void TargetRoutedKey(MSG* msg) {
  if ((msg->message != WM_KEYDOWN && msg->message != WM_KEYUP && msg->message != WM_CHAR) ||
      !(msg->lParam & kKeyRoutedBit)) {
    return;
  }
  msg->lParam &= ~kKeyRoutedBit;
  msg->hwnd = KeyTarget(msg->hwnd);
}

void NoteKeyMessage(const MSG& msg) {
  if (msg.message == WM_KEYDOWN || msg.message == WM_KEYUP || msg.message == WM_CHAR) t_keyState = msg.lParam;
}

bool CaptureWhileButtonDown(HWND hwnd) {
  {
    std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
    if (!g_buttonDown) return false;
    g_capture = hwnd;
  }
  if (auto top = TopLevel(hwnd, nullptr)) CurrentBackend().Capture(top, true);
  return true;
}

void NoteMovedByBackend(HWND hwnd, int x, int y) {
  auto window = Find(hwnd);
  if (!window) return;
  {
    std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
    const int w = window->rect.right - window->rect.left, h = window->rect.bottom - window->rect.top;
    if (window->rect.left == x && window->rect.top == y) return;
    // Read before a move the program asked for reached the display: the move will bring its
    // own notice. Taken now, it would undo the move's place in the rect, and a move back to
    // that place would then look like no move at all while the first one still lands.
    if (window->movesUnsent > 0) return;
    window->rect = RECT{x, y, x + w, y + h};
  }
  PostMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(x, y));
}

void NoteCloseRequested(HWND hwnd) { PostMessageW(hwnd, WM_CLOSE, 0, 0); }

// The choice the first use makes when nothing was selected (g_backendMutex held): in-memory
// only when asked for (the tests set LUMENIX_WINDOW_BACKEND=memory), else X11. Never the
// in-memory one for want of a display: a program would then run with no window anywhere.
bool ChooseBackend() {
  if (!g_backend) {
    const char* choice = std::getenv("LUMENIX_WINDOW_BACKEND");
    const bool memory = choice && std::strcmp(choice, "memory") == 0;
    g_displaySilent = false;
    g_backend = (memory ? MakeMemoryBackend() : MakeX11Backend(&g_displaySilent)).release();
  }
  return g_backend != nullptr;
}

// What DISPLAY names ("" when unset), and why it did not open (g_backendMutex held).
std::string DisplayName() {
  const char* name = std::getenv("DISPLAY");
  return name ? name : "";
}
DisplayProblem WhyNoDisplay() {
  const char* name = std::getenv("DISPLAY");
  if (!name) return DisplayProblem::NotSet;
  if (!*name) return DisplayProblem::Empty;
  return g_displaySilent ? DisplayProblem::NoAnswer : DisplayProblem::CannotOpen;
}

Backend& CurrentBackend() {
  std::lock_guard<std::mutex> lock(g_backendMutex);
  if (!ChooseBackend()) {
    // A program asks OpenWindowSystem first and says so itself; here a window was wanted
    // with no display and nothing chosen, and there is nothing to draw it on.
    const std::string display = DisplayName();
    switch (WhyNoDisplay()) {
      case DisplayProblem::NotSet:
      case DisplayProblem::Empty:
        std::fputs("window layer: no X display (DISPLAY is not set or empty) and no window backend chosen\n", stderr);
        break;
      case DisplayProblem::NoAnswer:
        std::fprintf(stderr, "window layer: the X display \"%s\" (DISPLAY) did not answer within %d seconds\n",
                     display.c_str(), kDisplayAnswerSeconds);
        break;
      case DisplayProblem::CannotOpen:
        std::fprintf(stderr, "window layer: the X display \"%s\" (DISPLAY) cannot be opened\n", display.c_str());
        break;
    }
    std::abort();
  }
  return *g_backend;
}

}  // namespace detail

bool SelectWindowBackend(WindowBackend backend) {
  if (!AllWindows().empty()) return GetWindowBackend() == backend;
  std::unique_ptr<Backend> next = backend == WindowBackend::X11 ? MakeX11Backend() : MakeMemoryBackend();
  if (!next) return false;
  std::lock_guard<std::mutex> lock(g_backendMutex);
  delete g_backend;  // no window uses it
  g_backend = next.release();
  return true;
}

bool OpenWindowSystem(std::string* display, DisplayProblem* problem) {
  std::lock_guard<std::mutex> lock(g_backendMutex);
  if (ChooseBackend()) return true;
  if (display) *display = DisplayName();
  if (problem) *problem = WhyNoDisplay();
  return false;
}

WindowBackend GetWindowBackend() {
  return CurrentBackend().Kind();
}

HWND SetCapture(HWND hwnd) {
  HWND old;
  {
    std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
    old = g_capture;
    g_capture = hwnd;
  }
  if (auto top = TopLevel(hwnd, nullptr)) CurrentBackend().Capture(top, true);
  // The window that held the pointer learns it has lost it, as on a release.
  if (old && old != hwnd) PostMessageW(old, WM_CAPTURECHANGED, 0, 0);
  return old;
}

BOOL ReleaseCapture() {
  HWND old;
  {
    std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
    old = g_capture;
    g_capture = nullptr;
  }
  if (auto top = TopLevel(old, nullptr)) CurrentBackend().Capture(top, false);
  if (old) PostMessageW(old, WM_CAPTURECHANGED, 0, 0);
  return 1;
}

SHORT GetKeyState(int virtualKey) {
  LPARAM bit = 0;
  if (virtualKey == static_cast<int>(VK_SHIFT)) bit = kKeyShiftBit;
  if (virtualKey == static_cast<int>(VK_CONTROL)) bit = kKeyControlBit;
  return (t_keyState & bit) ? static_cast<SHORT>(0x8000) : 0;
}

HWND GetCapture() {
  std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
  if (g_capture && !Find(g_capture)) g_capture = nullptr;
  return g_capture;
}

void InjectMouse(HWND hwnd, UINT message, int x, int y, WPARAM keys) {
  POINT screen{x, y};
  if (!ClientToScreen(hwnd, &screen)) return;
  POINT offset;
  auto top = TopLevel(hwnd, &offset);
  RouteMouse(top->handle, message, POINT{x + offset.x, y + offset.y}, screen, keys);
}

void InjectMouseLeave(HWND hwnd) {
  if (auto top = TopLevel(hwnd, nullptr)) RouteLeave(top->handle);
}

void InjectKey(HWND hwnd, WPARAM virtualKey, wchar_t character, UINT modifiers, bool repeat) {
  auto top = TopLevel(hwnd, nullptr);
  if (top) RouteKey(top->handle, virtualKey, character, modifiers, repeat);
}

void InjectKeyUp(HWND hwnd, WPARAM virtualKey, UINT modifiers) {
  auto top = TopLevel(hwnd, nullptr);
  if (top) RouteKeyUp(top->handle, virtualKey, modifiers);
}

std::vector<uint32_t> GetWindowPixels(HWND hwnd, int* width, int* height) {
  auto top = TopLevel(hwnd, nullptr);
  if (!top) return {};
  std::lock_guard<std::mutex> lock(top->surface->mutex);
  if (width) *width = top->surface->width;
  if (height) *height = top->surface->height;
  return top->surface->pixels;
}

RECT TakePresentedRect(HWND hwnd) {
  auto top = TopLevel(hwnd, nullptr);
  if (!top || !top->surface) return RECT{0, 0, 0, 0};
  std::lock_guard<std::mutex> lock(top->surface->mutex);
  const RECT rect = top->surface->presented ? top->surface->presentedRect : RECT{0, 0, 0, 0};
  top->surface->presented = false;
  return rect;
}

bool ReadShownPixel(HWND hwnd, int x, int y, uint32_t* pixel) {
  auto top = TopLevel(hwnd, nullptr);
  return top && CurrentBackend().ReadShownPixel(top, x, y, pixel);
}

uintptr_t GetNativeWindow(HWND hwnd) {
  auto window = Find(hwnd);
  if (!window) return 0;
  std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
  return window->native;
}

int GetSystemMetrics(int index) {
  if (index == SM_CXSCREEN) return CurrentBackend().ScreenWidth();
  if (index == SM_CYSCREEN) return CurrentBackend().ScreenHeight();
  return 0;
}

int GetScreenDpi() {
  if (g_dpi > 0) return g_dpi;
  if (const char* env = std::getenv("LUMENIX_DPI")) {
    const int dpi = std::atoi(env);
    if (dpi > 0) return dpi;
  }
  return 96;
}

void SetScreenDpi(int dpi) { g_dpi = dpi; }

struct IconObject {
  IconData data;
};

namespace detail {
const IconData* GetIconData(HICON icon) { return icon ? &icon->data : nullptr; }
}  // namespace detail

HICON LoadIconW(HINSTANCE, const wchar_t* name) {
  const int id = ResourceId(name);
  const unsigned char* data = nullptr;
  size_t size = 0;
  if (id < 0 || !FindResourceData("ICON", id, &data, &size)) return nullptr;
  HBITMAP bitmap = LoadBitmapFromBmp(data, size);
  if (!bitmap) return nullptr;
  BITMAP info;
  GetObjectW(bitmap, sizeof(info), &info);
  auto* icon = new IconObject();
  icon->data.width = info.bmWidth;
  icon->data.height = info.bmHeight;
  icon->data.argb.resize(static_cast<size_t>(info.bmWidth) * info.bmHeight);
  GetBitmapBits(bitmap, static_cast<long>(icon->data.argb.size() * 4), icon->data.argb.data());
  DeleteObject(bitmap);
  return icon;
}

BOOL DestroyIcon(HICON icon) {
  delete icon;
  return 1;
}

namespace {
// The string table is one "STRING" resource per id, UTF-8.
bool FindString(UINT id, std::wstring* out) {
  const unsigned char* data = nullptr;
  size_t size = 0;
  if (!FindResourceData("STRING", static_cast<int>(id), &data, &size)) return false;
  std::string text(reinterpret_cast<const char*>(data), size);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  *out = MultiByteToWide(CP_UTF8, text);
  return true;
}
}  // namespace

int LoadStringW(HINSTANCE, UINT id, wchar_t* buffer, int maxCount) {
  std::wstring text;
  if (!buffer || maxCount <= 0) return 0;
  buffer[0] = 0;
  if (!FindString(id, &text)) return 0;
  const size_t n = std::min(text.size(), static_cast<size_t>(maxCount - 1));
  std::copy_n(text.data(), n, buffer);
  buffer[n] = 0;
  return static_cast<int>(n);
}

int LoadStringA(HINSTANCE, UINT id, char* buffer, int maxCount) {
  std::wstring text;
  if (!buffer || maxCount <= 0) return 0;
  buffer[0] = 0;
  if (!FindString(id, &text)) return 0;
  const std::string narrow = WideToMultiByte(CP_ACP, text);
  const size_t n = std::min(narrow.size(), static_cast<size_t>(maxCount - 1));
  std::copy_n(narrow.data(), n, buffer);
  buffer[n] = 0;
  return static_cast<int>(n);
}

void OutputDebugStringW(const wchar_t* text) {
  if (text) OutputDebugStringA(WideToMultiByte(CP_UTF8, std::wstring(text)).c_str());
}

void OutputDebugStringA(const char* text) {
  if (text && std::getenv("LUMENIX_DEBUG_OUTPUT")) std::fputs(text, stderr);
}

}  // namespace platform
