// Where a top-level window is, and where a press falls in it, are what the X server says, also
// when the layer's own idea of the window's place is out of date or is refused by another
// client (a display of the test's own, real pointer input through XTEST):
// - another client moves the window without the layer hearing of it (a frame of its own that
//   holds the window, moved with no synthetic ConfigureNotify): a press still falls at the
//   point of the window the server reports;
// - a caption drag asks the server to move the window: under a manager that refuses the moves
//   the layer holds the window where the server still shows it;
// - a move out and straight back while the layer reads notices of earlier places: the server
//   ends with the window where the program put it last.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "platform/codepage.h"
#include "platform/gui/window.h"
#include "tests/support/message_pump.h"
#include "tests/support/private_x_server.h"
#include "tests/support/skip_for_want_of.h"
#include "tests/support/x11_client.h"
#include "tests/support/x_test_input.h"

using namespace platform;

namespace {

// A window manager of the plainest kind, on a connection of its own: it maps the windows that
// ask to be shown and answers no request to move or resize one, as a manager that keeps
// windows where they are does. Served by the test's thread while it waits.
class RefusingManager {
 public:
  RefusingManager() : display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureRedirectMask);
    XSync(display_, False);
    XWindowAttributes root{};
    // Only one client may redirect the root's children: the server says whether it is this one.
    holds_ = XGetWindowAttributes(display_, DefaultRootWindow(display_), &root) &&
             (root.your_event_mask & SubstructureRedirectMask);
  }
  ~RefusingManager() {
    if (display_) XCloseDisplay(display_);
  }
  RefusingManager(const RefusingManager&) = delete;
  RefusingManager& operator=(const RefusingManager&) = delete;

  bool Ok() const { return holds_; }
  int Refused() const { return refused_; }

  void Serve() {
    while (XPending(display_)) {
      XEvent e;
      XNextEvent(display_, &e);
      if (e.type == MapRequest) XMapWindow(display_, e.xmaprequest.window);
      if (e.type == ConfigureRequest) ++refused_;
    }
    XFlush(display_);
  }

 private:
  Display* display_;
  bool holds_ = false;
  int refused_ = 0;
};

class ServerPlaceX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server_.Ok()) return SkipForWantOf(server_.Error());
    if (!SelectWindowBackend(WindowBackend::X11)) return SkipForWantOf("the X server does not open");
    if (!input_.Ok()) return SkipForWantOf("no XTEST extension");
    ASSERT_TRUE(user_.Ok());
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    g_test = this;
    RegisterWindowClass(L"ServerPlaceX11", &Proc);
  }
  void TearDown() override {
    if (hwnd_) DestroyWindow(hwnd_);
    g_test = nullptr;
    manager_.reset();
    if (display_) XCloseDisplay(display_);
    // The window layer lets go of the server before the server goes.
    if (server_.Ok()) SelectWindowBackend(WindowBackend::Memory);
  }

  // Serves this thread's messages, and the manager's requests when there is one, until done
  // or 10 s.
  bool Pump(const std::function<bool()>& done) {
    return testsupport::PumpUntil([&] {
      if (manager_) manager_->Serve();
      return done();
    });
  }

  // A shown 400 x 300 window at (100, 100), and its X window once the server shows it.
  ::Window Open(const std::string& title, bool dragsOnPress) {
    dragsOnPress_ = dragsOnPress;
    hwnd_ = CreateWindowExW(0, L"ServerPlaceX11", MultiByteToWide(CP_UTF8, title).c_str(), WS_POPUP | WS_VISIBLE, 100,
                            100, 400, 300, nullptr, nullptr, nullptr, nullptr);
    ::Window xid = 0;
    if (hwnd_) Pump([&] { return (xid = user_.FindWindow(title)) != 0; });
    return xid;
  }

  // Whether the layer holds the window at a screen point.
  bool LayerHasItAt(int x, int y) {
    RECT r{};
    return GetWindowRect(hwnd_, &r) && r.left == x && r.top == y;
  }

  static LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    ServerPlaceX11Test* test = g_test;
    if (!test) return DefWindowProcW(hwnd, message, wParam, lParam);
    if (message == WM_LBUTTONDOWN) {
      test->press_ = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      ++test->presses_;
      if (test->dragsOnPress_) {
        // As the skinned dialogs do for a press on their body.
        POINT point = test->press_;
        ClientToScreen(hwnd, &point);
        SendMessageW(hwnd, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(point.x, point.y));
      }
      return 0;
    }
    if (message == WM_EXITSIZEMOVE) ++test->dragsEnded_;
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }

  inline static ServerPlaceX11Test* g_test = nullptr;
  PrivateXServer server_;  // first: the pointer is the display's, so the test has a display of its own
  XTestInput input_;
  testsupport::X11Client user_;
  Display* display_ = nullptr;  // another client's connection
  std::unique_ptr<RefusingManager> manager_;
  HWND hwnd_ = nullptr;
  bool dragsOnPress_ = false;
  POINT press_{-1, -1};
  int presses_ = 0, dragsEnded_ = 0;
};

TEST_F(ServerPlaceX11Test, APressFallsWhereTheServerSaysThoughTheLayerHeardNothingOfAMove) {
  const ::Window xid = Open("Lumenix press place " + std::to_string(getpid()), false);
  ASSERT_NE(xid, 0u) << "the window is not shown";
  // Another client takes the window into a frame of its own, at (50, 40) on the screen: the
  // layer hears of that and holds the window there.
  const ::Window frame = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 40, 30, 420, 320, 0, 0, 0);
  XMapWindow(display_, frame);
  XReparentWindow(display_, xid, frame, 10, 10);
  XSync(display_, False);
  ASSERT_TRUE(Pump([&] { return LayerHasItAt(50, 40); })) << "the layer did not take in the new parent";
  // Then it moves the frame, and the window with it to (250, 190), and tells the layer nothing.
  XMoveWindow(display_, frame, 240, 180);
  XSync(display_, False);
  int x = 0, y = 0;
  ASSERT_TRUE(user_.Place(xid, &x, &y));
  ASSERT_EQ(x, 250);
  ASSERT_EQ(y, 190);

  input_.Click(250 + 120, 190 + 80);
  ASSERT_TRUE(Pump([&] { return presses_ == 1; })) << "the press did not come";
  EXPECT_EQ(press_.x, 120);
  EXPECT_EQ(press_.y, 80);
  EXPECT_TRUE(LayerHasItAt(50, 40)) << "the layer heard of the move after all: this test no longer shows that a "
                                       "press needs no remembered place";
}

TEST_F(ServerPlaceX11Test, ACaptionDragUnderAManagerThatRefusesMovesLeavesTheWindowWhereTheServerHasIt) {
  manager_ = std::make_unique<RefusingManager>();
  ASSERT_TRUE(manager_->Ok()) << "the manager does not hold the root's redirection";
  const ::Window xid = Open("Lumenix refused drag " + std::to_string(getpid()), true);
  ASSERT_NE(xid, 0u) << "the window is not shown";
  ASSERT_TRUE(Pump([&] { return LayerHasItAt(100, 100); }));

  input_.ButtonDown(200, 200);
  ASSERT_TRUE(Pump([&] { return presses_ == 1; })) << "the press did not come";
  // Within the window, which stays where it is: the pointer needs no grab to stay with it.
  input_.MoveTo(240, 230);
  input_.MoveTo(280, 260);
  input_.ButtonUp(280, 260);
  ASSERT_TRUE(Pump([&] { return dragsEnded_ == 1 && manager_->Refused() > 0; }))
      << "the drag did not end (" << dragsEnded_ << ") or asked no move of the manager (" << manager_->Refused() << ")";

  int x = 0, y = 0;
  ASSERT_TRUE(user_.Place(xid, &x, &y));
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 100);
  RECT r{};
  ASSERT_TRUE(GetWindowRect(hwnd_, &r));
  EXPECT_EQ(r.left, x);
  EXPECT_EQ(r.top, y);
}

TEST_F(ServerPlaceX11Test, AMoveTheLayerHasStillToSendIsNotUndoneByANoticeOfAnEarlierPlace) {
  // Out and straight back, as a shadow follows its dialog through a place the dialog held for a
  // moment: the notice of an earlier move that the display's thread reads between the two must
  // not make the layer take the second for no move at all, or the first lands last.
  const ::Window xid = Open("Lumenix quick moves " + std::to_string(getpid()), false);
  ASSERT_NE(xid, 0u) << "the window is not shown";
  std::mt19937 pause(4242);
  for (int round = 0; round < 200; ++round) {
    // Another client nudges the window and puts it back, many times: the layer reads the
    // notices of that while it is asked for the moves.
    for (int nudge = 0; nudge < 50; ++nudge) {
      XMoveWindow(display_, xid, 100, 101);
      XMoveWindow(display_, xid, 100, 100);
    }
    XSync(display_, False);
    SetWindowPos(hwnd_, nullptr, 300, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    std::this_thread::sleep_for(std::chrono::microseconds(200 + pause() % 1500));
    SetWindowPos(hwnd_, nullptr, 100, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Answered once the display's thread has sent every request made before it, and the
    // server has taken them.
    uint32_t pixel = 0;
    ASSERT_TRUE(ReadShownPixel(hwnd_, 0, 0, &pixel));
    int x = 0, y = 0;
    ASSERT_TRUE(user_.Place(xid, &x, &y));
    ASSERT_TRUE(x == 100 && y == 100) << "round " << round << ": the server has the window at " << x << "," << y;
  }
  EXPECT_TRUE(Pump([&] { return LayerHasItAt(100, 100); }));
}

}  // namespace
