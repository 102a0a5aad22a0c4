// Internal state of the window layer, shared by its implementation files only.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/gui/canvas.h"
#include "platform/gui/window.h"

namespace platform::detail {

// A block of 0x00RRGGBB pixels with its own lock: bitmaps and the layer's copy of each
// top-level window.
struct PixelBuffer {
  std::mutex mutex;
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  // A window's surface: the union of what was handed to the display since the last
  // TakePresentedRect (test access).
  bool presented = false;
  RECT presentedRect{0, 0, 0, 0};
  void Resize(int w, int h, uint32_t fill);  // keeps the overlapping part
};

struct ThreadQueue;

struct Timer {
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  UINT interval = 0;
  TIMERPROC proc = nullptr;
  std::chrono::steady_clock::time_point due;
};

// A message sent to another thread's window, waiting for its result.
struct SentCall {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  LRESULT result = 0;
  bool done = false;
  std::shared_ptr<ThreadQueue> sender;
};

// The message queue of one thread.
struct ThreadQueue {
  std::mutex mutex;
  std::condition_variable wake;
  std::thread::id thread;
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<SentCall>> sent;
  std::vector<Timer> timers;
  bool quit = false;
  int quitCode = 0;
  bool paintPending = false;  // some window of the thread has an update region
  bool alive = true;
  void Notify();
};

// The queue of the calling thread (created on first use).
std::shared_ptr<ThreadQueue> CurrentQueue();

struct Window {
  HWND handle = nullptr;
  std::wstring className;
  WNDPROC proc = nullptr;
  DLGPROC dialogProc = nullptr;
  bool isDialog = false;
  std::shared_ptr<ThreadQueue> queue;
  HWND parent = nullptr;  // child windows
  HWND owner = nullptr;   // top-level windows
  DWORD style = 0;
  DWORD exStyle = 0;
  intptr_t userData = 0;
  intptr_t dialogUser = 0;
  intptr_t dialogResultLong = 0;
  int id = 0;
  RECT rect;  // top-level: screen coordinates; child: the parent's client coordinates
  std::wstring text;
  bool minimized = false;
  HICON icons[2] = {nullptr, nullptr};
  HFONT font = nullptr;
  bool hasUpdate = false;
  RECT update;
  bool dialogEnded = false;
  INT_PTR dialogResult = 0;
  bool destroying = false;
  std::shared_ptr<PixelBuffer> surface;  // top-level windows
  uintptr_t native = 0;                  // backend handle
  // Moves of a top-level window the backend has been asked for and has still to send to the
  // display: until then a place the display reports is older than the window's rect.
  int movesUnsent = 0;
  void* classData = nullptr;             // the edit control's state
  std::function<void()> classDataDeleter;
  bool buttonPressed = false;            // a push button: a press on it awaits its release
  bool buttonSpaceHeld = false;          // a push button: Space went down on it, its release clicks
  // Top-level windows: the window of it that had the keyboard focus last (given back when the
  // display's focus comes back), whether a key has shown its focus frames (WM_QUERYUISTATE),
  // and whether it is a box (a dialog for the window manager; modal for its owner).
  HWND lastFocus = nullptr;
  bool focusCues = false;
  bool box = false;
};

// Global lock over the window table and every Window's fields. Never held while a window
// procedure runs.
std::recursive_mutex& WindowsMutex();
// The window of a handle, or null.
std::shared_ptr<Window> Find(HWND hwnd);
std::vector<std::shared_ptr<Window>> AllWindows();
// The top-level window that holds a window (itself when top-level) and the offset of the
// window's client area inside it.
std::shared_ptr<Window> TopLevel(HWND hwnd, POINT* offset);
LRESULT CallProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Delivers a sent call on the calling (owning) thread.
void ServeSent(const std::shared_ptr<SentCall>& call);
// Serves pending sent calls of the calling thread; true when one was served.
bool ServeSentCalls(ThreadQueue& queue);
// Marks paint work for the owner of a window.
void NotePaint(const std::shared_ptr<Window>& window);
// Routes a mouse event (from a backend or a test) to its window: at a point of a top-level
// window's client area, as the display reports it, the pointer being at a screen point. Where
// the press falls is the first: a remembered origin of the window may be out of date.
void RouteMouse(HWND topLevel, UINT message, POINT client, POINT screen, WPARAM keys);
// Called as a window's thread takes a press routed to it (a child takes the focus then), and
// once it has handled it.
void FocusOnPress(HWND hwnd);
void NotePressHandled(HWND hwnd);
// The pointer has left a top-level window (from a backend or a test): WM_MOUSELEAVE, unless
// a press or a caption drag still holds the pointer for it.
void RouteLeave(HWND topLevel);
// Routes a key press to the focused window of a top-level window; modifiers: MOD_SHIFT and
// MOD_CONTROL held with it; repeat: the key was down already (its WM_KEYDOWN says so). A
// release is routed the same way, as WM_KEYUP.
void RouteKey(HWND topLevel, WPARAM virtualKey, wchar_t character, UINT modifiers, bool repeat = false);
void RouteKeyUp(HWND topLevel, WPARAM virtualKey, UINT modifiers);
// The modifiers of a routed key message ride in bits of its lParam that carry nothing else
// here; taking such a message from the queue makes them what GetKeyState answers.
constexpr LPARAM kKeyShiftBit = LPARAM{1} << 25, kKeyControlBit = LPARAM{1} << 26;
// A routed key message is posted to its top-level window with this bit; taken from the queue,
// it goes to the focused window of that top-level window as it is then (the bit cleared).
constexpr LPARAM kKeyRoutedBit = LPARAM{1} << 27;
void TargetRoutedKey(MSG* msg);
void NoteKeyMessage(const MSG& msg);
// Takes the mouse capture for hwnd only while the left button is still down as routed input
// last said: a press handled after its release has nothing left to end the capture.
bool CaptureWhileButtonDown(HWND hwnd);
// A top-level window is at a screen point now, as the display says (a window manager may have
// moved it, or placed it elsewhere than asked).
void NoteMovedByBackend(HWND hwnd, int x, int y);
void NoteCloseRequested(HWND hwnd);
bool MessageLoopStep(HWND modalDialog);
// A window going away lets go of what it held of the pointer: a caption drag, a press.
void ForgetPointerHeldBy(HWND hwnd);
// A modal box over owner has ended: the focus goes back to the control that had it before
// (when it is still owner's), else to owner, and the display's input focus to owner's window,
// which it would otherwise leave on the screen's root when the box's window goes.
void ReturnFocus(HWND owner, HWND before);
// Starts a caption drag of the window holding hwnd from a screen point.
void StartCaptionDrag(HWND hwnd, int screenX, int screenY);
// The display's keyboard focus came to a top-level window (in) or left it (from a backend):
// leaving takes the layer's focus when it is in that window; coming gives it back to the
// window's last focused control (itself when there is none). A disabled window takes nothing.
void NoteDisplayFocus(HWND topLevel, bool in);
// The enabled, shown box that a window disabled by modal loops hands the focus to: the last
// made of the top-level windows it owns, directly or through its boxes; null when none.
HWND EnabledPopupOf(HWND owner);
// Marks a top-level window as a box before it is shown (a dialog for the window manager,
// modal for its owner when it has one).
void MarkBox(HWND hwnd);
// Shows (a key was pressed in it) or hides the focus frames of a top-level window from now on:
// when that changes, posts WM_UPDATEUISTATE to it and its children.
void SetFocusCues(HWND topLevel, bool shown);
// Selects the whole text of a control the keyboard moved the focus to, when it answers
// DLGC_HASSETSEL (the dialog manager's Tab).
void SelectAllOnTab(HWND control);

// The backend behind the windows.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual WindowBackend Kind() const = 0;
  virtual void Create(const std::shared_ptr<Window>& window) = 0;
  virtual void Destroy(const std::shared_ptr<Window>& window) = 0;
  virtual void Show(const std::shared_ptr<Window>& window, bool show) = 0;
  virtual void Minimize(const std::shared_ptr<Window>& window) = 0;
  virtual void Move(const std::shared_ptr<Window>& window) = 0;
  // Asks for a top-level window at a screen point (a caption drag): where it ends up comes
  // back through NoteMovedByBackend (at once here; from the display when it has moved it).
  virtual void RequestMove(const std::shared_ptr<Window>& window, int x, int y) { NoteMovedByBackend(window->handle, x, y); }
  virtual void SetTitle(const std::shared_ptr<Window>& window) = 0;
  virtual void SetIcon(const std::shared_ptr<Window>& window) {}
  // Shows a rectangle of the window's surface (surface coordinates).
  virtual void Present(const std::shared_ptr<Window>& window, const RECT& rect) = 0;
  virtual void Capture(const std::shared_ptr<Window>& window, bool on) {}
  // Gives a shown top-level window the keyboard input of the display.
  virtual void Focus(const std::shared_ptr<Window>& window) {}
  virtual bool ReadShownPixel(const std::shared_ptr<Window>& window, int x, int y, uint32_t* pixel) = 0;
  // The clipboard's text as UTF-8; false when there is none (see GetClipboardText).
  virtual bool ReadClipboard(std::string* utf8) = 0;
  // Puts a UTF-8 text on the clipboard (see SetClipboardText); never waits.
  virtual void WriteClipboard(const std::string& utf8) = 0;
  // Layered windows: whether their alpha is shown (see IsLayeredWindowSupported).
  virtual bool ShowsLayeredAlpha() { return true; }
  virtual int ScreenWidth() = 0;
  virtual int ScreenHeight() = 0;
};
Backend& CurrentBackend();
std::unique_ptr<Backend> MakeMemoryBackend();
// Null when no display opens; *silent then says whether it took the connection and did not
// answer in time.
std::unique_ptr<Backend> MakeX11Backend(bool* silent = nullptr);

// Edit control class procedure.
LRESULT EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// The id of a resource passed as MAKEINTRESOURCEW, or the number a name spells; -1 otherwise.
int ResourceId(const wchar_t* name);

// The pixels and size of an icon.
struct IconData {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> argb;
};
const IconData* GetIconData(HICON icon);

}  // namespace platform::detail
