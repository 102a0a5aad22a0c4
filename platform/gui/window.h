// Windows, messages, timers and modal dialogs: the window layer the setup application
// stands on. Every window belongs to the thread that created it; that thread's message
// queue receives its posted and sent messages, timers and paint requests. Two backends
// show the windows: X11 (a layer-owned thread talks to the X server; every other thread
// hands its calls to it) and in-memory (tests inject input and read a window's pixels).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace platform {

struct WindowHandle;
using HWND = WindowHandle*;
struct IconObject;
using HICON = IconObject*;
using HINSTANCE = void*;
using HMENU = void*;
using UINT = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using INT_PTR = intptr_t;
using BOOL = int;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT_PTR = uintptr_t;

struct RECT {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};
struct POINT {
  int32_t x = 0, y = 0;
};
struct SIZE {
  int32_t cx = 0, cy = 0;
};

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

// lParam of WM_CREATE.
struct CREATESTRUCTW {
  void* lpCreateParams = nullptr;
  HINSTANCE hInstance = nullptr;
  HMENU hMenu = nullptr;
  HWND hwndParent = nullptr;
  int cy = 0, cx = 0, y = 0, x = 0;
  uint32_t style = 0;
  const wchar_t* lpszName = nullptr;
  const wchar_t* lpszClass = nullptr;
  uint32_t dwExStyle = 0;
};
using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

struct MSG {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  DWORD time = 0;
  POINT pt;
};

// Messages.
constexpr UINT WM_NULL = 0x0000, WM_CREATE = 0x0001, WM_DESTROY = 0x0002, WM_MOVE = 0x0003,
               WM_SIZE = 0x0005, WM_ACTIVATE = 0x0006, WM_SETFOCUS = 0x0007, WM_KILLFOCUS = 0x0008,
               WM_ENABLE = 0x000A, WM_SETTEXT = 0x000C, WM_GETTEXT = 0x000D,
               WM_GETTEXTLENGTH = 0x000E, WM_PAINT = 0x000F, WM_CLOSE = 0x0010, WM_QUIT = 0x0012,
               WM_ERASEBKGND = 0x0014, WM_SHOWWINDOW = 0x0018, WM_SETCURSOR = 0x0020,
               WM_SETFONT = 0x0030, WM_GETFONT = 0x0031, WM_SETICON = 0x0080,
               WM_NCCREATE = 0x0081, WM_NCDESTROY = 0x0082, WM_NCLBUTTONDOWN = 0x00A1,
               WM_KEYDOWN = 0x0100, WM_KEYUP = 0x0101, WM_CHAR = 0x0102,
               WM_INITDIALOG = 0x0110, WM_COMMAND = 0x0111, WM_TIMER = 0x0113,
               WM_MOUSEMOVE = 0x0200, WM_LBUTTONDOWN = 0x0201, WM_LBUTTONUP = 0x0202,
               WM_LBUTTONDBLCLK = 0x0203, WM_RBUTTONDOWN = 0x0204, WM_RBUTTONUP = 0x0205, WM_MOUSEWHEEL = 0x020A,
               WM_CAPTURECHANGED = 0x0215,
               WM_EXITSIZEMOVE = 0x0232, WM_CUT = 0x0300, WM_COPY = 0x0301, WM_PASTE = 0x0302,
               WM_CLEAR = 0x0303, WM_USER = 0x0400, WM_APP = 0x8000;
// The dialog manager's messages: what keys a control keeps (WM_GETDLGCODE), a focus move
// (WM_NEXTDLGCTL), the default button's id (DM_GETDEFID answers MAKELPARAM(id, DC_HASDEFID),
// or 0 for none), a button's click (BM_CLICK) and whether it is held down (BM_GETSTATE answers
// BST_PUSHED then).
constexpr UINT WM_NEXTDLGCTL = 0x0028, WM_GETDLGCODE = 0x0087, DM_GETDEFID = WM_USER + 0, BM_GETSTATE = 0x00F2,
               BM_CLICK = 0x00F5;
constexpr LRESULT BST_PUSHED = 0x0004;
// A key message's lParam: the key was already down (an auto-repeated press; set on every
// release), and the key is going up.
constexpr LPARAM KF_REPEAT_BIT = LPARAM{1} << 30, KF_UP_BIT = LPARAM{1} << 31;
constexpr WORD DC_HASDEFID = 0x534B;
constexpr LRESULT DLGC_WANTARROWS = 0x0001, DLGC_WANTTAB = 0x0002, DLGC_WANTALLKEYS = 0x0004,
                  DLGC_HASSETSEL = 0x0008, DLGC_DEFPUSHBUTTON = 0x0010, DLGC_UNDEFPUSHBUTTON = 0x0020,
                  DLGC_WANTCHARS = 0x0080, DLGC_BUTTON = 0x2000;
// Posted to a top-level window when the pointer leaves it (not while a press or a caption drag
// holds the pointer for it: its moves keep coming) and when it is disabled, as a modal box
// opening over it does.
constexpr UINT WM_MOUSELEAVE = 0x02A3;
// Keyboard cues, as Windows' UI state: a top-level window hides the focus frame of its controls
// until a key is pressed in it (a click gives a control the focus, and its frame waits for a
// key). WM_QUERYUISTATE answers UISF_HIDEFOCUS while the frame waits; WM_CHANGEUISTATE
// (wParam MAKEWPARAM(UIS_SET or UIS_CLEAR, UISF_HIDEFOCUS)) to any window of it sets that, and
// the change is posted as WM_UPDATEUISTATE (the same wParam) to the top-level window and each
// of its children.
constexpr UINT WM_CHANGEUISTATE = 0x0127, WM_UPDATEUISTATE = 0x0128, WM_QUERYUISTATE = 0x0129;
constexpr WORD UIS_SET = 1, UIS_CLEAR = 2;
constexpr LRESULT UISF_HIDEFOCUS = 0x1;
// Edit control messages.
constexpr UINT EM_GETSEL = 0x00B0, EM_SETSEL = 0x00B1, EM_GETRECT = 0x00B2, EM_SETRECT = 0x00B3,
               EM_LIMITTEXT = 0x00C5;

// Window styles.
constexpr DWORD WS_OVERLAPPED = 0x00000000, WS_POPUP = 0x80000000, WS_CHILD = 0x40000000,
                WS_MINIMIZE = 0x20000000, WS_VISIBLE = 0x10000000, WS_DISABLED = 0x08000000,
                WS_CLIPCHILDREN = 0x02000000, WS_CAPTION = 0x00C00000, WS_BORDER = 0x00800000,
                WS_SYSMENU = 0x00080000, WS_TABSTOP = 0x00010000;
constexpr DWORD ES_LEFT = 0x0000, ES_MULTILINE = 0x0004, ES_AUTOHSCROLL = 0x0080,
                ES_WANTRETURN = 0x1000;
constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080, WS_EX_LAYERED = 0x00080000;

// ShowWindow commands.
constexpr int SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOW = 5,
              SW_MINIMIZE = 6, SW_SHOWNA = 8, SW_RESTORE = 9;
// SetWindowPos flags.
constexpr UINT SWP_NOSIZE = 0x0001, SWP_NOMOVE = 0x0002, SWP_NOZORDER = 0x0004,
               SWP_NOREDRAW = 0x0008, SWP_NOACTIVATE = 0x0010, SWP_SHOWWINDOW = 0x0040,
               SWP_HIDEWINDOW = 0x0080;
inline HWND const HWND_TOP = nullptr;
inline HWND const HWND_TOPMOST = reinterpret_cast<HWND>(-1);
// Window long indices.
constexpr int GWL_STYLE = -16, GWL_EXSTYLE = -20, GWLP_USERDATA = -21, GWLP_WNDPROC = -4,
              GWLP_ID = -12, DWLP_MSGRESULT = 0, DWLP_USER = 16;
// GetWindow relations: the owner; the newest shown, enabled window the window owns, itself
// or through another (a box over it, or a box over that box), else the window itself.
constexpr UINT GW_OWNER = 4, GW_ENABLEDPOPUP = 6;
// Hit-test codes, mouse key states, virtual keys.
constexpr WPARAM HTCLIENT = 1, HTCAPTION = 2;
constexpr WPARAM MK_LBUTTON = 0x0001, MK_RBUTTON = 0x0002, MK_SHIFT = 0x0004, MK_CONTROL = 0x0008;
constexpr WPARAM VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11,
                 VK_ESCAPE = 0x1B, VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24,
                 VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_INSERT = 0x2D,
                 VK_DELETE = 0x2E, VK_SPACE = 0x20;
// Modifier keys held with a key (InjectKey).
constexpr UINT MOD_CONTROL = 0x0002, MOD_SHIFT = 0x0004;
// Dialog command ids and message-box flags and answers.
constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6,
              IDNO = 7;
constexpr UINT MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_YESNO = 0x4, MB_ICONERROR = 0x10,
               MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40;
// Screen metrics.
constexpr int SM_CXSCREEN = 0, SM_CYSCREEN = 1;
// Icon sizes for WM_SETICON.
constexpr WPARAM ICON_SMALL = 0, ICON_BIG = 1;

// WM_MOUSEWHEEL: the high word of wParam is the wheel's turn, WHEEL_DELTA a notch away from
// the user (negative towards), the low word the mouse keys; lParam is the pointer's screen
// point. It goes to the window under the pointer (the capture while one is held); a window
// that does not take it passes it to its parent.
constexpr int WHEEL_DELTA = 120;
inline WORD LOWORD(uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
inline WORD HIWORD(uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
inline int GET_X_LPARAM(LPARAM lp) { return static_cast<int16_t>(lp & 0xFFFF); }
inline int GET_Y_LPARAM(LPARAM lp) { return static_cast<int16_t>((lp >> 16) & 0xFFFF); }
inline LPARAM MAKELPARAM(int lo, int hi) {
  return static_cast<LPARAM>((static_cast<uint32_t>(hi & 0xFFFF) << 16) | (lo & 0xFFFF));
}
inline WPARAM MAKEWPARAM(int lo, int hi) { return static_cast<WPARAM>(static_cast<uint32_t>(MAKELPARAM(lo, hi))); }
inline int GET_WHEEL_DELTA_WPARAM(WPARAM wp) { return static_cast<int16_t>(HIWORD(wp)); }
// Resource ids passed where a name is expected.
inline const wchar_t* MAKEINTRESOURCEW(int id) {
  return reinterpret_cast<const wchar_t*>(static_cast<uintptr_t>(id));
}

// ---- Window classes and windows -------------------------------------------------------
// Registers a class by name. The layer provides "edit" (single-field text editor: a press
// puts the caret where it is clicked, a drag or Shift+click selects, a double-click selects a
// word; characters, Backspace, Delete, Left, Right, Home and End edit it, by word with Ctrl
// and extending the selection with Shift; typing replaces the selection; Ctrl+A selects all;
// Ctrl+C or Ctrl+Insert copies, Ctrl+X or Shift+Delete cuts, Ctrl+V, Shift+Insert or WM_PASTE
// inserts the clipboard's text up to its first line break) and the dialog class itself.
bool RegisterWindowClass(const std::wstring& className, WNDPROC proc);
HWND CreateWindowExW(DWORD exStyle, const wchar_t* className, const wchar_t* title, DWORD style,
                     int x, int y, int width, int height, HWND parent, HMENU menuOrId,
                     HINSTANCE instance, void* param);
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

intptr_t GetWindowLongPtrW(HWND hwnd, int index);
intptr_t SetWindowLongPtrW(HWND hwnd, int index, intptr_t value);
HWND GetParent(HWND hwnd);
HWND GetWindow(HWND hwnd, UINT relation);
HWND GetDlgItem(HWND dialog, int id);
// The first top-level window of that class and title (either may be null: any).
HWND FindWindowW(const wchar_t* className, const wchar_t* title);
std::thread::id GetWindowThread(HWND hwnd);

BOOL SetWindowTextW(HWND hwnd, const wchar_t* text);
BOOL SetWindowTextA(HWND hwnd, const char* text);  // ANSI code page
int GetWindowTextW(HWND hwnd, wchar_t* buffer, int maxCount);
int GetWindowTextLengthW(HWND hwnd);
std::wstring GetWindowTextString(HWND hwnd);

BOOL ShowWindow(HWND hwnd, int command);
BOOL IsWindowVisible(HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int width, int height, UINT flags);
BOOL GetWindowRect(HWND hwnd, RECT* rect);
BOOL GetClientRect(HWND hwnd, RECT* rect);
BOOL ClientToScreen(HWND hwnd, POINT* point);
BOOL ScreenToClient(HWND hwnd, POINT* point);
// The keyboard focus: one window of the process, told by WM_SETFOCUS and WM_KILLFOCUS. Key
// input goes to it, chosen as each key message is taken from the queue (a press's handler that
// moves the focus decides where the keys after the press go). On X11 the display's focus moving
// to another client takes it (GetFocus answers null meanwhile) and its coming back to a window
// gives it back to the control that had it last, as Windows' activation does.
HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();
// Whether a modifier key (VK_SHIFT, VK_CONTROL) was down for the key message the calling
// thread took from its queue last: the high bit set when it was.
using SHORT = int16_t;
SHORT GetKeyState(int virtualKey);

// ---- Painting -------------------------------------------------------------------------
struct HDC__;
using HDC = HDC__*;
struct PAINTSTRUCT {
  HDC hdc = nullptr;
  BOOL fErase = 0;
  RECT rcPaint;
};
// Adds a rectangle (null: the whole client area) to the update region; WM_PAINT follows.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rect);
BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL erase);
BOOL UpdateWindow(HWND hwnd);
// BeginPaint validates the update region as it stands; invalidations made while the
// handler draws start a new region, so a handler that invalidates its own rectangle gets
// one more WM_PAINT, never an endless stream from a single invalidation.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);

// ---- Messages -------------------------------------------------------------------------
// Sends a message and waits for its result. To a window of another thread the call is
// handed to that thread; while waiting, the sender keeps serving messages sent to it, so
// two threads sending to each other do not deadlock. A window that no longer exists, or
// whose thread has ended, answers 0.
LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessageW(std::thread::id thread, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// Waits for the next message of the calling thread; false on WM_QUIT.
BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
constexpr UINT PM_NOREMOVE = 0, PM_REMOVE = 1;
BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageW(const MSG* msg);
// The dialog manager's keys; true when the message was taken. The focused control's answer
// to WM_GETDLGCODE keeps keys it wants. Tab and Shift+Tab send WM_NEXTDLGCTL (wParam 1:
// backwards) to the dialog, whose default moves the focus to the next (previous) visible,
// enabled WS_TABSTOP child, wrapping; Enter sends WM_COMMAND for the default button (a
// focused push button, else DM_GETDEFID's answer, else IDOK) unless the focus is an edit
// with ES_WANTRETURN; Escape sends IDCANCEL. Space is the focused button's own key. A control
// that Tab brings the focus to and that answers DLGC_HASSETSEL (an edit field) has its whole
// text selected (EM_SETSEL 0, -1); a click leaves its selection to the click.
BOOL IsDialogMessageW(HWND dialog, MSG* msg);
// The next (previous: the one before) visible, enabled WS_TABSTOP child of a dialog after
// control (null: from the start), wrapping; null when there is none.
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);

// ---- Timers ---------------------------------------------------------------------------
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

// ---- List controls (list view, list box) and push buttons -------------------------------
// Built-in classes "SysListView32" (report view: columns of text rows), "listbox" (lines
// of text) and "button" (push button: a click sends WM_COMMAND with its id to the parent;
// BS_GROUPBOX only frames). Dialog templates may create them as their items. A list longer
// than its window has a scroll bar and takes the wheel and, once clicked, the arrow, page,
// Home and End keys; at its end it follows new rows. LB_GETTOPINDEX / LVM_GETTOPINDEX answer
// the first row shown, LB_GETITEMRECT / LVM_GETITEMRECT where a row lies.
constexpr DWORD LVS_REPORT = 0x0001, BS_PUSHBUTTON = 0x0000, BS_DEFPUSHBUTTON = 0x0001, BS_GROUPBOX = 0x0007;
constexpr WORD BN_CLICKED = 0;
constexpr UINT LVM_GETITEMCOUNT = 0x1004, LVM_DELETEALLITEMS = 0x1009, LVM_SETITEMW = 0x104C,
               LVM_INSERTITEMW = 0x104D, LVM_INSERTCOLUMNW = 0x1061, LVM_GETITEMTEXTW = 0x1073,
               LVM_GETITEMRECT = 0x100E, LVM_GETTOPINDEX = 0x1027;
// LVM_GETITEMRECT's lParam: a RECT whose left names the part asked for, filled with it.
constexpr int32_t LVIR_BOUNDS = 0;
constexpr UINT LB_ADDSTRING = 0x0180, LB_GETCURSEL = 0x0188, LB_GETTEXT = 0x0189, LB_GETTEXTLEN = 0x018A,
               LB_GETCOUNT = 0x018B, LB_GETTOPINDEX = 0x018E, LB_GETITEMRECT = 0x0198;
// A list's notifications to its parent (the high word of WM_COMMAND's wParam).
constexpr WORD LBN_SELCHANGE = 1, LBN_DBLCLK = 2;
constexpr int LB_ERR = -1;
constexpr UINT LVCF_FMT = 0x0001, LVCF_WIDTH = 0x0002, LVCF_TEXT = 0x0004, LVCF_SUBITEM = 0x0008;
constexpr int LVCFMT_LEFT = 0x0000;
constexpr UINT LVIF_TEXT = 0x0001;
struct LVCOLUMNW {
  UINT mask = 0;
  int fmt = 0;
  int cx = 0;
  wchar_t* pszText = nullptr;
  int cchTextMax = 0;
  int iSubItem = 0;
};
struct LVITEMW {
  UINT mask = 0;
  int iItem = 0;
  int iSubItem = 0;
  UINT state = 0;
  UINT stateMask = 0;
  wchar_t* pszText = nullptr;
  int cchTextMax = 0;
  int iImage = 0;
  LPARAM lParam = 0;
};
// ---- End of list controls ----------------------------------------------------------------

// ---- Dialogs --------------------------------------------------------------------------
// Dialog templates are "DIALOG" resources by id (see resources/). The modal loop disables
// the owner, serves every window of the thread (modeless ones included) and ends on
// EndDialog; an unhandled WM_CLOSE becomes IDCANCEL, and keys work as IsDialogMessageW says.
// When it ends, the owner is enabled and gets the focus back: the control that had it, and
// the display's input focus. An owned modal box is a dialog for the window manager (X11:
// _NET_WM_WINDOW_TYPE_DIALOG, _NET_WM_STATE_MODAL and WM_TRANSIENT_FOR its owner); a disabled
// owner that the display gives the focus hands it to its box.
INT_PTR DialogBoxParamW(HINSTANCE instance, const wchar_t* templateName, HWND owner,
                        DLGPROC proc, LPARAM param);
HWND CreateDialogParamW(HINSTANCE instance, const wchar_t* templateName, HWND owner,
                        DLGPROC proc, LPARAM param);
BOOL EndDialog(HWND dialog, INT_PTR result);

// ---- Waiting --------------------------------------------------------------------------
// Waits that keep serving the messages other threads send to the calling thread's windows,
// so a window thread that waits for a worker cannot deadlock with it.
void Sleep(DWORD ms);
// Waits until done() is true or timeoutMs passes (negative: no limit); true when done.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs);
// Joins the thread through such a wait.
void JoinThread(std::thread& thread);

// ---- Clipboard ------------------------------------------------------------------------
// The clipboard's text. X11: the CLIPBOARD selection as UTF8_STRING, asked of its owner and
// waited for up to two seconds (serving sent messages meanwhile); in-memory: the text a test
// or SetClipboardText set. Empty when there is none: no owner, no text, no answer in time, or
// asked on the X backend's own thread.
std::wstring GetClipboardText();
// Puts a text on the clipboard without waiting. X11: the layer takes the CLIPBOARD selection
// and hands the text to any client that asks (UTF8_STRING, STRING, TARGETS) until another
// client takes the selection or the layer closes; in-memory: the process's own clipboard.
void SetClipboardText(const std::wstring& text);
void SetMemoryClipboardText(const std::wstring& text);

// ---- Screen, icons, strings, debugger output ------------------------------------------
int GetSystemMetrics(int index);
// Logical pixels per inch of the screen: 96 unless LUMENIX_DPI or SetScreenDpi says otherwise.
int GetScreenDpi();
void SetScreenDpi(int dpi);  // 0: back to the default
HICON LoadIconW(HINSTANCE instance, const wchar_t* name);
BOOL DestroyIcon(HICON icon);
// The "STRING" resource of that id into the buffer (at most maxCount - 1 characters);
// the number of characters copied.
int LoadStringW(HINSTANCE instance, UINT id, wchar_t* buffer, int maxCount);
int LoadStringA(HINSTANCE instance, UINT id, char* buffer, int maxCount);
// Debugger output: written to stderr when LUMENIX_DEBUG_OUTPUT is set.
void OutputDebugStringW(const wchar_t* text);
void OutputDebugStringA(const char* text);

// ---- The system message box ------------------------------------------------------------
// Callable from any thread: a small modal box of the layer's own, run on the calling
// thread. Answers IDOK, IDCANCEL, IDYES or IDNO.
int MessageBoxW(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type);
// Tests answer message boxes without showing them; an empty function shows them again.
using MessageBoxAnswer = std::function<int(HWND owner, const std::wstring& text,
                                           const std::wstring& caption, UINT type)>;
void SetMessageBoxAnswer(MessageBoxAnswer answer);

// ---- Layered windows (per-pixel alpha) -------------------------------------------------
constexpr DWORD WS_MAXIMIZE = 0x01000000, WS_POPUPWINDOW = WS_POPUP | WS_BORDER | WS_SYSMENU;
constexpr DWORD WS_EX_TRANSPARENT = 0x00000020;
constexpr UINT WM_DWMCOMPOSITIONCHANGED = 0x031E;
constexpr WPARAM SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2;
constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);
constexpr int GWL_WNDPROC = GWLP_WNDPROC;
// True when the backend shows a layered window's alpha: in-memory always; X11 when the
// server offers a 32-bit ARGB visual and a compositing manager blends it.
bool IsLayeredWindowSupported();
// Replaces the image of a WS_EX_LAYERED top-level window (X11: created on the ARGB visual
// when there is one) by premultiplied 0xAARRGGBB pixels, top row first, width x height;
// the window takes that size, and GetWindowPixels gives these pixels as they are. False
// for other windows or a short pixel block.
BOOL UpdateLayeredWindow(HWND hwnd, const std::vector<uint32_t>& pixels, int width, int height);
// ---- End of layered windows ------------------------------------------------------------

// ---- Backends -------------------------------------------------------------------------
// X11: every top-level window names the program in WM_CLASS (the program's name, and the same
// capitalised as its class, as GTK does) and is _NET_WM_WINDOW_TYPE_NORMAL unless it is a box.
// Without a window manager a click gives the clicked window the display's keyboard (to a
// disabled one's box). Every window says it takes the keyboard (WM_HINTS) and carries the time
// of the user's last press or key in it (_NET_WM_USER_TIME; a new window: the program's last);
// a window manager decides whether a new window gets the keyboard, and without one a new window
// takes it only while the program starts or when it is not another program's. Keys that follow
// the pointer into a window (X's focus on the root, no window manager) are its focus.
enum class WindowBackend { Memory, X11 };
// Chooses the backend while no window exists. X11 fails (false) when no display opens.
// Without a choice the first use picks: in-memory when LUMENIX_WINDOW_BACKEND is "memory"
// (the tests ask for it), else X11 on DISPLAY, never in-memory for want of a display.
bool SelectWindowBackend(WindowBackend backend);
// Why the X display did not open: DISPLAY is not set, or empty; the display named refused the
// connection (or no server holds it); or it took the connection and did not answer within
// kDisplayAnswerSeconds (a stopped X server, a dead ssh forwarding).
enum class DisplayProblem { NotSet, Empty, CannotOpen, NoAnswer };
constexpr int kDisplayAnswerSeconds = 10;
// Makes that first choice now, for a program to check before it opens a window (one opened
// without any backend ends the process). False when the X display cannot be opened; *display
// is then what DISPLAY names ("" when it is not set), and *problem why.
bool OpenWindowSystem(std::string* display, DisplayProblem* problem = nullptr);
// The X display going away while the program runs (its server ended at a logout, an ssh -X
// connection dropped) ends no thread and calls no exit(): the layer stops serving it and never
// talks to it again (what is handed to it goes nowhere; a wait for its answer gets none at
// once), and calls onLost(display's name) once, on a thread of the layer's own, or at once on
// the caller's when the display went away before. A later call replaces onLost.
void WatchDisplayLoss(std::function<void(const std::string& display)> onLost);
WindowBackend GetWindowBackend();
// The screen size the in-memory backend reports (default 1280 x 1024).
void SetMemoryScreenSize(int width, int height);

// Test access, both backends: a top-level window's pixels (0x00RRGGBB, row-major) as the
// layer holds them, and a pixel read back from what is shown (X11: from the X server).
std::vector<uint32_t> GetWindowPixels(HWND hwnd, int* width, int* height);
bool ReadShownPixel(HWND hwnd, int x, int y, uint32_t* pixel);
// The display's own window of a top-level window (X11: its X window id) once the backend has
// made it, so that another client finds exactly that window; 0 before, or in memory.
uintptr_t GetNativeWindow(HWND hwnd);
// The part of a top-level window handed to the display since the last call, as one
// rectangle in window coordinates (empty when nothing was); then starts over.
RECT TakePresentedRect(HWND hwnd);
// Saves a top-level window's pixels (as GetWindowPixels gives them) as a PNG file; false
// when there is no such window or the file cannot be written.
bool SaveWindowPng(HWND hwnd, const std::string& path);
// The demo's page screenshots: when LUMENIX_SCREENSHOT_DIR names a folder, saves the window
// there as "NN-name.png" (NN counts the screenshots of this process from 01); otherwise, or
// when saving fails, does nothing and answers false.
bool SaveWindowScreenshot(HWND hwnd, const std::string& name);
// Test input for the in-memory backend (also usable under X11): a mouse event at a client
// point of a window, routed as real input is (capture, caption drag, child windows), and a
// key press (virtual key and, for printable keys, its character; modifiers: MOD_SHIFT and
// MOD_CONTROL held with it; repeat: a press the keyboard repeats while the key is held) and a
// key's release to the focused window.
// For WM_MOUSEWHEEL keys is the message's wParam (MAKEWPARAM(keys, turn)).
void InjectMouse(HWND hwnd, UINT message, int x, int y, WPARAM keys);
void InjectKey(HWND hwnd, WPARAM virtualKey, wchar_t character, UINT modifiers = 0, bool repeat = false);
void InjectKeyUp(HWND hwnd, WPARAM virtualKey, UINT modifiers = 0);
// The pointer leaving the top-level window that holds hwnd, routed as the X11 backend's is.
void InjectMouseLeave(HWND hwnd);

}  // namespace platform
