// The X11 backend under a real X server (Xvfb in CI): a window maps, draws, and a pixel
// read back from the server has the colour drawn; an edit field takes a click, keys and a
// paste of the CLIPBOARD selection sent by another X client; pointer events from the server
// drag a window only while the button is held. Skips without a display.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/codepage.h"
#include "platform/gui/canvas.h"
#include "platform/gui/window.h"
#include "tests/support/all_of.h"
#include "tests/support/edit_field_pixels.h"
#include "tests/support/private_x_server.h"
#include "tests/support/skip_for_want_of.h"
#include "tests/support/x11_client.h"
#include "tests/support/x_test_input.h"
#include "tests/support/message_pump.h"

using namespace platform;

namespace {

LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r{0, 0, 120, 80};
    HBRUSH brush = CreateSolidBrush(RGB(0x20, 0x80, 0xE0));
    FillRect(dc, &r, brush);
    DeleteObject(brush);
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

TEST(X11WindowTest, AWindowMapsDrawsAndReadsBack) {
  if (!SelectWindowBackend(WindowBackend::X11)) return SkipForWantOf("no X display");
  RegisterWindowClass(L"X11Test", Proc);
  HWND hwnd = CreateWindowExW(0, L"X11Test", L"Lumenix 安装", WS_POPUP | WS_VISIBLE, 40, 40, 120, 80, nullptr,
                              nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_GT(GetSystemMetrics(SM_CXSCREEN), 0);
  uint32_t pixel = 0;
  const bool shown = WaitUntil(
      [&] {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        return ReadShownPixel(hwnd, 60, 40, &pixel) && pixel == 0x2080E0;
      },
      5000);
  EXPECT_TRUE(shown) << std::hex << pixel;
  DestroyWindow(hwnd);
}

using testsupport::PumpUntil;

LRESULT PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Ctrl+V pastes the text another client put on the CLIPBOARD selection, UTF-8 included; with
// no owner it pastes nothing, and Ctrl never types its letter.
TEST(X11WindowTest, CtrlVInAnEditPastesTheClipboardOfAnotherClient) {
  // A display of its own: the focus and the clipboard are the display's, and tests that run
  // side by side on a shared one would take them.
  PrivateXServer server;
  if (!server.Ok()) return SkipForWantOf(server.Error());
  struct BackendOff {  // the window layer lets go of the server before the server goes
    ~BackendOff() { SelectWindowBackend(WindowBackend::Memory); }
  } backendOff;
  if (!SelectWindowBackend(WindowBackend::X11)) return SkipForWantOf("the X server does not open");
  testsupport::X11Client user;
  ASSERT_TRUE(user.Ok());
  RegisterWindowClass(L"X11EditTest", PlainProc);
  const std::wstring title = L"Lumenix paste test";
  HWND hwnd = CreateWindowExW(0, L"X11EditTest", title.c_str(), WS_POPUP | WS_VISIBLE, 60, 60, 600, 80, nullptr,
                              nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  HWND edit = CreateWindowExW(0, L"edit", nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER | ES_MULTILINE, 44, 20, 505, 26,
                              hwnd, nullptr, nullptr, nullptr);
  SetWindowTextW(edit, L"/opt");
  ::Window window = 0;
  ASSERT_TRUE(PumpUntil([&] { return (window = user.FindWindow(WideToMultiByte(CP_UTF8, title))) != 0; }))
      << "the window is not shown";

  user.Click(window, 300, 30);
  ASSERT_TRUE(PumpUntil([&] { return GetFocus() == edit; }));
  user.Key(window, XK_End);
  {
    testsupport::X11ClipboardOwner owner("/Tarvex/Lumenix 路径\nnot this line");
    ASSERT_TRUE(owner.Owns());
    user.Key(window, XK_v, ControlMask);
    EXPECT_TRUE(PumpUntil([&] { return GetWindowTextString(edit) == L"/opt/Tarvex/Lumenix 路径"; }))
        << WideToMultiByte(CP_UTF8, GetWindowTextString(edit));
    EXPECT_EQ(owner.Requests(), 1);
  }
  // Nobody owns the selection now: Ctrl+V pastes nothing; the next key still types.
  user.Key(window, XK_v, ControlMask);
  user.Key(window, XK_x);
  EXPECT_TRUE(PumpUntil([&] { return GetWindowTextString(edit) == L"/opt/Tarvex/Lumenix 路径x"; }))
      << WideToMultiByte(CP_UTF8, GetWindowTextString(edit));
  EXPECT_TRUE(testsupport::FieldShowsText(edit, L"/opt/Tarvex/Lumenix 路径x", true));
  DestroyWindow(hwnd);
}

// A window that lets a press on it start a caption drag, as the skinned dialogs do for a
// press on their body, driven by pointer events that come through the X server.
class X11CaptionDragTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server_.Ok()) return SkipForWantOf(server_.Error());
    if (!SelectWindowBackend(WindowBackend::X11)) return SkipForWantOf("the X server does not open");
    ASSERT_TRUE(user_.Ok());
    g_test = this;
    RegisterWindowClass(L"X11DragTest", &DragProc);
    const std::string title = "Lumenix drag test " + std::to_string(getpid());
    hwnd_ = CreateWindowExW(0, L"X11DragTest", MultiByteToWide(CP_UTF8, title).c_str(), WS_POPUP | WS_VISIBLE, 100,
                            100, 200, 150, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd_, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return (window_ = user_.FindWindow(title)) != 0; }, 10000)) << "the window is not shown";
    GetWindowRect(hwnd_, &start_);
  }
  void TearDown() override {
    if (hwnd_) DestroyWindow(hwnd_);
    g_test = nullptr;
    // The window layer lets go of the server before the server goes.
    if (server_.Ok()) SelectWindowBackend(WindowBackend::Memory);
  }

  static bool Pump(const std::function<bool()>& done) { return PumpUntil(done, 10000); }
  // Escape after the pointer events: once the window has it, every event before it has been
  // routed (the server delivers one client's events in order), and the moves a drag asked for
  // have reached the server once a later call to it has come back. Answers where the window is,
  // once the layer holds the place the server says.
  RECT RectAfterTheEvents() {
    user_.Key(window_, XK_Escape);
    EXPECT_TRUE(Pump([&] { return escapes_ > 0; }));
    uint32_t pixel = 0;
    ReadShownPixel(hwnd_, 0, 0, &pixel);
    int x = 0, y = 0;
    EXPECT_TRUE(user_.Place(window_, &x, &y));
    RECT now{};
    EXPECT_TRUE(Pump([&] { return GetWindowRect(hwnd_, &now) && now.left == x && now.top == y; }))
        << "the layer holds another place than the server's";
    return now;
  }

  static LRESULT DragProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    X11CaptionDragTest* test = g_test;
    if (test && message == WM_LBUTTONDOWN) {
      // A busy window handles the press only once its release has come in too.
      if (test->pressHandledLate_) {
        WaitUntil(
            [&] {
              MSG msg;
              return PeekMessageW(&msg, hwnd, WM_LBUTTONUP, WM_LBUTTONUP, PM_NOREMOVE) != 0;
            },
            5000);
      }
      POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      ClientToScreen(hwnd, &point);
      SendMessageW(hwnd, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(point.x, point.y));
      ++test->presses_;
      return 0;
    }
    if (test && message == WM_KEYDOWN && wParam == VK_ESCAPE) {
      ++test->escapes_;
      return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }

  inline static X11CaptionDragTest* g_test = nullptr;
  PrivateXServer server_;  // first: the pointer is the display's, so the test has a display of its own
  testsupport::X11Client user_;
  ::Window window_ = 0;
  HWND hwnd_ = nullptr;
  RECT start_{};
  bool pressHandledLate_ = false;
  int presses_ = 0, escapes_ = 0;
};

// A quick click whose press and release come in together starts no drag: the pointer then
// moves with no button held, and the window stays where it is.
TEST_F(X11CaptionDragTest, AQuickClickLeavesTheWindowWhereItIs) {
  pressHandledLate_ = true;
  user_.Press(window_, 150, 150);
  user_.Release(window_, 150, 150);
  ASSERT_TRUE(Pump([&] { return presses_ == 1; }));
  user_.Move(window_, 190, 170, false);
  user_.Move(window_, 260, 230, false);
  const RECT now = RectAfterTheEvents();
  EXPECT_EQ(now.left, start_.left);
  EXPECT_EQ(now.top, start_.top);
}

// A held press drags: the window follows the pointer while the button is down, and no longer.
TEST_F(X11CaptionDragTest, AHeldPressDragsUntilTheRelease) {
  user_.Press(window_, 150, 150);
  ASSERT_TRUE(Pump([&] { return presses_ == 1; }));
  user_.Move(window_, 165, 160, true);
  user_.Move(window_, 180, 170, true);
  user_.Release(window_, 180, 170);
  user_.Move(window_, 260, 230, false);
  const RECT now = RectAfterTheEvents();
  EXPECT_EQ(now.left, start_.left + 30);
  EXPECT_EQ(now.top, start_.top + 20);
}

// The pointer leaving a window, moved by the X server's own input (XTEST): the window hears
// WM_MOUSELEAVE; while a press it captured is held, leaving is only moves outside, and the
// leave comes once the release lets the pointer go.
class X11PointerLeaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server_.Ok()) return SkipForWantOf(server_.Error());
    if (!SelectWindowBackend(WindowBackend::X11)) return SkipForWantOf("the X server does not open");
    if (!input_.Ok()) return SkipForWantOf("no XTEST extension");
    g_test = this;
    RegisterWindowClass(L"X11LeaveTest", &LeaveProc);
    const std::string title = "Lumenix leave test " + std::to_string(getpid());
    hwnd_ = CreateWindowExW(0, L"X11LeaveTest", MultiByteToWide(CP_UTF8, title).c_str(), WS_POPUP | WS_VISIBLE, 100,
                            100, 200, 150, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd_, nullptr);
    testsupport::X11Client user;
    ASSERT_TRUE(user.Ok());
    ASSERT_TRUE(PumpUntil([&] { return user.FindWindow(title) != 0; })) << "the window is not shown";
  }
  void TearDown() override {
    if (hwnd_) DestroyWindow(hwnd_);
    g_test = nullptr;
    // The window layer lets go of the server before the server goes.
    if (server_.Ok()) SelectWindowBackend(WindowBackend::Memory);
  }

  // Moves the pointer to a screen point and serves the window until it has moved there
  // (outside the window only while the press holds the pointer).
  bool MoveTo(int x, int y) {
    input_.MoveTo(x, y);
    const bool moved = PumpUntil([&] { return last_.x == x - 100 && last_.y == y - 100; }, 10000);
    EXPECT_TRUE(moved) << "the last move the window had was to " << last_.x << "," << last_.y;
    return moved;
  }

  static LRESULT LeaveProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    X11PointerLeaveTest* test = g_test;
    if (!test) return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
      case WM_MOUSEMOVE:
        test->last_ = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        return 0;
      case WM_MOUSELEAVE:
        ++test->leaves_;
        return 0;
      case WM_LBUTTONDOWN:
        SetCapture(hwnd);
        return 0;
      case WM_LBUTTONUP:
        ReleaseCapture();
        return 0;
      default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
  }

  inline static X11PointerLeaveTest* g_test = nullptr;
  PrivateXServer server_;  // first: the pointer is the display's
  XTestInput input_;
  HWND hwnd_ = nullptr;
  POINT last_{-1, -1};
  int leaves_ = 0;
};

TEST_F(X11PointerLeaveTest, LeavingTellsTheWindowButNotWhileItsPressHoldsThePointer) {
  ASSERT_TRUE(MoveTo(150, 150));
  EXPECT_EQ(leaves_, 0);
  input_.MoveTo(500, 400);
  EXPECT_TRUE(PumpUntil([&] { return leaves_ == 1; }, 10000));

  ASSERT_TRUE(MoveTo(160, 160));
  leaves_ = 0;
  input_.PressButton();
  ASSERT_TRUE(PumpUntil([&] { return GetCapture() == hwnd_; }, 10000));
  // Held: the moves outside come, with no leave before them.
  ASSERT_TRUE(MoveTo(500, 400));
  ASSERT_TRUE(MoveTo(520, 420));
  EXPECT_EQ(leaves_, 0);
  input_.ReleaseButton();
  const testsupport::AllOf left{{"the window has let the pointer go", [] { return GetCapture() == nullptr; }},
                                {"the window heard that the pointer left", [&] { return leaves_ == 1; }}};
  EXPECT_TRUE(PumpUntil(left, 10000)) << left.Missing();
  EXPECT_EQ(leaves_, 1);
}

// A child that takes the pointer on its press, on a thread too busy to handle the press
// before the pointer has gone far outside and been released: the move and the release still
// reach the child, as though it had held the pointer from the press on, and the pointer is free.
TEST_F(X11PointerLeaveTest, ACaptureTakenAfterTheReleaseCameStillGetsTheMovesAndTheRelease) {
  struct Child {
    POINT last{-1, -1};
    int releases = 0;
  };
  static Child* child = nullptr;
  Child seen;
  child = &seen;
  RegisterWindowClass(L"X11PressChild", [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (!child) return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
      case WM_MOUSEMOVE:
        child->last = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        return 0;
      case WM_LBUTTONDOWN:
        SetCapture(hwnd);
        return 0;
      case WM_LBUTTONUP:
        ++child->releases;
        child->last = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ReleaseCapture();
        return 0;
      default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
  });
  HWND inner = CreateWindowExW(0, L"X11PressChild", L"", WS_CHILD | WS_VISIBLE, 20, 20, 80, 60, hwnd_, nullptr,
                               nullptr, nullptr);
  ASSERT_NE(inner, nullptr);
  input_.MoveTo(150, 150);
  ASSERT_TRUE(PumpUntil([&] { return seen.last.x == 30 && seen.last.y == 30; }, 10000))
      << "the last move the child had was to " << seen.last.x << "," << seen.last.y;
  // Nothing is handled until the release has come.
  input_.PressButton();
  input_.MoveTo(500, 400);
  input_.ReleaseButton();
  MSG msg;
  ASSERT_TRUE(WaitUntil([&] { return PeekMessageW(&msg, nullptr, WM_LBUTTONUP, WM_LBUTTONUP, PM_NOREMOVE) && msg.message == WM_LBUTTONUP; },
                        10000))
      << "the release did not come";
  EXPECT_TRUE(PumpUntil([&] { return seen.releases == 1; }, 10000)) << "the release did not reach the child";
  EXPECT_EQ(seen.last.x, 380);
  EXPECT_EQ(seen.last.y, 280);
  EXPECT_EQ(GetCapture(), nullptr);
  DestroyWindow(inner);
  child = nullptr;
}

}  // namespace

// A window that takes no input (a dialog's shadow: layered and transparent to the pointer),
// shown after the window it lies under, leaves the display's keyboard with that window: a key
// typed with the pointer away from both still reaches it.
TEST(X11KeyboardFocusTest, AWindowThatTakesNoInputLeavesTheKeyboardWhereItIs) {
  PrivateXServer server;
  if (!server.Ok()) return SkipForWantOf(server.Error());
  if (!SelectWindowBackend(WindowBackend::X11)) return SkipForWantOf("the X server does not open");
  XTestInput input;
  if (!input.Ok()) return SkipForWantOf("no XTEST extension");
  static int keys = 0;
  keys = 0;
  RegisterWindowClass(L"X11FocusTest", [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message == WM_KEYDOWN) ++keys;
    return DefWindowProcW(hwnd, message, wParam, lParam);
  });
  RegisterWindowClass(L"X11FocusShadow", DefWindowProcW);
  const std::string title = "Lumenix focus test " + std::to_string(getpid());
  HWND window = CreateWindowExW(0, L"X11FocusTest", MultiByteToWide(CP_UTF8, title).c_str(), WS_POPUP | WS_VISIBLE,
                                100, 100, 200, 150, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  testsupport::X11Client user;
  ASSERT_TRUE(user.Ok());
  ::Window shown = 0;
  const testsupport::AllOf up{{"the window is on the server", [&] { return (shown = user.FindWindow(title)) != 0; }},
                              {"the window has the display's focus", [&] { return user.FocusedWindow() == shown; }}};
  ASSERT_TRUE(PumpUntil(up)) << up.Missing();
  HWND shadow = CreateWindowExW(WS_EX_LAYERED | WS_EX_TRANSPARENT, L"X11FocusShadow", nullptr, WS_POPUP, 90, 90, 0, 0,
                                window, nullptr, nullptr, nullptr);
  ASSERT_NE(shadow, nullptr);
  const std::vector<uint32_t> pixels(220 * 170, 0x80402010u);
  ASSERT_TRUE(UpdateLayeredWindow(shadow, pixels, 220, 170));
  ShowWindow(shadow, SW_SHOWNA);
  uint32_t pixel = 0;
  ASSERT_TRUE(PumpUntil([&] { return ReadShownPixel(shadow, 2, 2, &pixel); }));
  input.MoveTo(600, 600);
  input.Press(XTestInput::Key::Down);
  EXPECT_TRUE(PumpUntil([&] { return keys > 0; }, 10000)) << "the key went elsewhere";
  EXPECT_EQ(user.FocusedWindow(), shown);
  DestroyWindow(shadow);
  DestroyWindow(window);
  SelectWindowBackend(WindowBackend::Memory);
}
