// What the layer's top-level windows tell a window manager and other clients, read through a
// plain Xlib connection of the test on an X server of its own (Xvfb; skipped without it):
// - WM_NAME as ICCCM has it (Latin-1 STRING when the title fits, else COMPOUND_TEXT), beside
//   _NET_WM_NAME, and WM_CLIENT_MACHINE, which EWMH asks for with _NET_WM_PID;
// - WM_NORMAL_HINTS: the program's position and a minimum size equal to the maximum, kept so
//   when the window changes size;
// - openbox and metacity then offer neither resize nor maximize (metacity nor full screen);
// - a manager that refuses a change of size (a client of the test's own) leaves the limits
//   holding the window to the size it kept.
#include <gtest/gtest.h>
// After GoogleTest, whose names Xlib's macros (None) would take.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/gui/window.h"
#include "tests/support/message_pump.h"
#include "tests/support/skip_for_want_of.h"
#include "tests/support/private_x_server.h"
#include "tests/support/window_manager.h"
#include "tests/support/x11_client.h"

using namespace platform;

namespace {

LRESULT PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// A window manager that maps the windows it is asked to and refuses every change of their place
// or size, answering as ICCCM has a manager answer a request it does not grant: a synthetic
// ConfigureNotify of the geometry the window keeps. On a connection and thread of its own.
class RefusingManager {
 public:
  RefusingManager() {
    display_ = XOpenDisplay(nullptr);
    if (!display_) return;
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureRedirectMask);
    XSync(display_, False);
    serving_ = std::make_unique<testsupport::X11EventThread>(display_, [this](const XEvent& e) {
      if (e.type == MapRequest) XMapWindow(display_, e.xmaprequest.window);
      if (e.type == ConfigureRequest) Refuse(e.xconfigurerequest);
    });
  }
  ~RefusingManager() {
    serving_.reset();
    if (display_) XCloseDisplay(display_);
  }
  bool Ok() const { return display_ != nullptr; }
  // How many changes of size it has refused.
  int SizesRefused() const { return sizesRefused_; }

 private:
  void Refuse(const XConfigureRequestEvent& request) {
    const ::Window window = request.window;
    XWindowAttributes kept;
    if (!XGetWindowAttributes(display_, window, &kept)) return;
    XEvent notice{};
    notice.xconfigure.type = ConfigureNotify;
    notice.xconfigure.event = window;
    notice.xconfigure.window = window;
    notice.xconfigure.x = kept.x;
    notice.xconfigure.y = kept.y;
    notice.xconfigure.width = kept.width;
    notice.xconfigure.height = kept.height;
    notice.xconfigure.border_width = kept.border_width;
    XSendEvent(display_, window, False, StructureNotifyMask, &notice);
    if (((request.value_mask & CWWidth) && request.width != kept.width) ||
        ((request.value_mask & CWHeight) && request.height != kept.height)) {
      ++sizesRefused_;
    }
  }

  Display* display_ = nullptr;
  std::atomic<int> sizesRefused_{0};
  std::unique_ptr<testsupport::X11EventThread> serving_;
};

class WindowManagerX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server_.Ok()) return SkipForWantOf(server_.Error());
    if (!SelectWindowBackend(WindowBackend::X11)) return SkipForWantOf("the X server does not open");
    ASSERT_TRUE(user_.Ok());
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    RegisterWindowClass(L"WindowManagerX11Plain", PlainProc);
  }
  void TearDown() override {
    for (HWND top : tops_) {
      if (IsWindow(top)) DestroyWindow(top);
    }
    if (display_) XCloseDisplay(display_);
    // The layer lets go of the server, then the manager goes, then the server.
    if (server_.Ok()) SelectWindowBackend(WindowBackend::Memory);
    manager_.reset();
  }

  // Serves this thread's messages until done or 10 s.
  static bool Pump(const std::function<bool()>& done) { return testsupport::PumpUntil(done); }

  // A shown top-level window of 400 x 300 at (100, 100) and its X window, once the server shows
  // it (0 when it never does).
  ::Window Open(const std::wstring& title, HWND* hwnd = nullptr) {
    HWND top = CreateWindowExW(0, L"WindowManagerX11Plain", title.c_str(), WS_POPUP | WS_VISIBLE, 100, 100, 400, 300,
                               nullptr, nullptr, nullptr, nullptr);
    if (!top) return 0;
    tops_.push_back(top);
    if (hwnd) *hwnd = top;
    ::Window xid = 0;
    Pump([&] { return (xid = user_.FindWindow(WideToMultiByte(CP_UTF8, title))) != 0; });
    return xid;
  }

  // WM_NORMAL_HINTS as the server holds them (flags 0 when there are none).
  XSizeHints Hints(::Window xid) {
    XSizeHints hints{};
    long supplied = 0;
    if (!XGetWMNormalHints(display_, xid, &hints, &supplied)) hints.flags = 0;
    return hints;
  }
  static bool Fixed(const XSizeHints& h, int width, int height) {
    return (h.flags & PMinSize) && (h.flags & PMaxSize) && h.min_width == width && h.max_width == width &&
           h.min_height == height && h.max_height == height;
  }

  PrivateXServer server_;
  testsupport::X11Client user_;
  std::unique_ptr<WindowManager> manager_;
  Display* display_ = nullptr;
  std::vector<HWND> tops_;
};

// Each title reads back from WM_NAME, as Latin-1 STRING where it fits and as COMPOUND_TEXT where
// it does not; the machine is named beside the process.
TEST_F(WindowManagerX11Test, WmNameIsTheTitleInIcccmTextAndTheMachineIsNamed) {
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof(host) - 1), 0);
  const struct {
    std::wstring title;
    const char* encoding;
  } cases[] = {
      {L"Lumenix Caf\u00E9 setup", "STRING"},
      {L"\u0423\u0441\u0442\u0430\u043D\u043E\u0432\u043A\u0430 Lumenix", "COMPOUND_TEXT"},
      {L"Lumenix \u5B89\u88C5", "COMPOUND_TEXT"},
  };
  for (const auto& c : cases) {
    const std::string utf8 = WideToMultiByte(CP_UTF8, c.title);
    SCOPED_TRACE(utf8);
    const ::Window xid = Open(c.title);
    ASSERT_NE(xid, 0u);
    XTextProperty name{};
    ASSERT_TRUE(XGetWMName(display_, xid, &name));
    char* encoding = XGetAtomName(display_, name.encoding);
    EXPECT_STREQ(encoding, c.encoding);
    XFree(encoding);
    if (std::string(c.encoding) == "STRING") {
      std::string latin1;
      for (wchar_t ch : c.title) latin1 += static_cast<char>(ch);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(name.value), name.nitems), latin1);
    }
    char** list = nullptr;
    int count = 0;
    EXPECT_EQ(Xutf8TextPropertyToTextList(display_, &name, &list, &count), Success);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(std::string(list[0]), utf8);
    XFreeStringList(list);
    XFree(name.value);

    XTextProperty machine{};
    ASSERT_TRUE(XGetWMClientMachine(display_, xid, &machine)) << "no WM_CLIENT_MACHINE";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(machine.value), machine.nitems), host);
    XFree(machine.value);
  }
}

// The window's size is its minimum and its maximum, at its first size and after it changes; its
// place is the program's choice, not the user's.
TEST_F(WindowManagerX11Test, TheSizeHintsHoldTheWindowToItsSizeAndThePlaceIsTheProgramsChoice) {
  HWND top = nullptr;
  const ::Window xid = Open(L"Lumenix hints", &top);
  ASSERT_NE(xid, 0u);
  XSizeHints hints = Hints(xid);
  EXPECT_TRUE(Fixed(hints, 400, 300)) << hints.min_width << "x" << hints.min_height << " to " << hints.max_width << "x"
                                      << hints.max_height;
  EXPECT_TRUE(hints.flags & PPosition);
  EXPECT_FALSE(hints.flags & USPosition) << "the place is not the user's";

  for (const SIZE size : {SIZE{400, 480}, SIZE{360, 300}}) {
    SetWindowPos(top, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_TRUE(Pump([&] {
      int x = 0, y = 0, w = 0, h = 0;
      hints = Hints(xid);
      return user_.Place(xid, &x, &y, &w, &h) && w == size.cx && h == size.cy && Fixed(hints, w, h);
    })) << "at " << size.cx << "x" << size.cy << " the hints say " << hints.min_width << "x" << hints.min_height << " to "
        << hints.max_width << "x" << hints.max_height;
  }
}

// A manager that refuses the window's change of size answers it all the same: the limits, widened
// while the change is on its way (the manager has seen them so when it refuses), hold the window
// to the size it kept.
TEST_F(WindowManagerX11Test, AChangeOfSizeTheManagerRefusesLeavesTheWindowHeldToTheSizeItKept) {
  RefusingManager refusing;
  ASSERT_TRUE(refusing.Ok());
  HWND top = nullptr;
  const ::Window xid = Open(L"Lumenix refused", &top);
  ASSERT_NE(xid, 0u);
  SetWindowPos(top, nullptr, 0, 0, 400, 480, SWP_NOMOVE | SWP_NOZORDER);
  XSizeHints hints{};
  int height = 0;
  EXPECT_TRUE(Pump([&] {
    int x = 0, y = 0, w = 0;
    hints = Hints(xid);
    return refusing.SizesRefused() > 0 && user_.Place(xid, &x, &y, &w, &height) && w == 400 && height == 300 &&
           Fixed(hints, 400, 300);
  })) << refusing.SizesRefused() << " changes of size refused; at 400x" << height << " the hints say " << hints.min_width << "x" << hints.min_height << " to "
      << hints.max_width << "x" << hints.max_height;
}

// Under a window manager the window can be moved, never resized or maximized (nor, under
// metacity, made full screen), before and after it grows.
class FixedSizeUnderManagerX11Test : public WindowManagerX11Test,
                                     public ::testing::WithParamInterface<WindowManager::Kind> {};

TEST_P(FixedSizeUnderManagerX11Test, TheManagerOffersNeitherResizeNorMaximize) {
  manager_ = std::make_unique<WindowManager>(GetParam());
  if (!manager_->Ok()) return SkipForWantOf(manager_->Error());
  HWND top = nullptr;
  const ::Window xid = Open(L"Lumenix fixed", &top);
  ASSERT_NE(xid, 0u);
  // openbox offers every normal window full screen, whatever its limits.
  const bool fullScreenOffered = GetParam() == WindowManager::Kind::Openbox;
  std::vector<std::string> actions;
  auto fixedActions = [&] {
    actions = user_.Atoms(xid, "_NET_WM_ALLOWED_ACTIONS");
    auto has = [&](const char* action) { return std::find(actions.begin(), actions.end(), action) != actions.end(); };
    return has("_NET_WM_ACTION_MOVE") && !has("_NET_WM_ACTION_RESIZE") && !has("_NET_WM_ACTION_MAXIMIZE_HORZ") &&
           !has("_NET_WM_ACTION_MAXIMIZE_VERT") && (fullScreenOffered || !has("_NET_WM_ACTION_FULLSCREEN"));
  };
  auto list = [&] {
    std::string all;
    for (const std::string& action : actions) all += action + " ";
    return all;
  };
  EXPECT_TRUE(Pump(fixedActions)) << "offered: " << list();

  SetWindowPos(top, nullptr, 0, 0, 400, 480, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_TRUE(Pump([&] {
    int x = 0, y = 0, w = 0, h = 0;
    return user_.Place(xid, &x, &y, &w, &h) && h == 480 && Fixed(Hints(xid), 400, 480) && fixedActions();
  })) << "offered: " << list();
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, FixedSizeUnderManagerX11Test,
                         ::testing::Values(WindowManager::Kind::Openbox, WindowManager::Kind::Metacity),
                         [](const ::testing::TestParamInfo<WindowManager::Kind>& info) {
                           return std::string("Under") + (info.param == WindowManager::Kind::Openbox ? "Openbox" : "Metacity");
                         });

}  // namespace
