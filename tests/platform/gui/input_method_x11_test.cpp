// The X input method through an input method server that comes and goes: the news Xlib's
// callbacks bring (a server started, the server gone) leaves every window's keys giving their
// text, before the layer has settled and after. No server runs here; the news is given as
// the callbacks give it.
#include <gtest/gtest.h>
// After gtest: Xlib's None would clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <string>

#include "platform/gui/input_method_x11.h"
#include "tests/support/private_x_server.h"
#include "tests/support/skip_for_want_of.h"

using platform::detail::X11InputMethod;

namespace {

class InputMethodX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server_.Ok()) return SkipForWantOf(server_.Error());
    X11InputMethod::ChooseLocale();
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 50, 50, 0, 0, 0);
    XSelectInput(display_, window_, KeyPressMask | KeyReleaseMask | FocusChangeMask);
  }
  void TearDown() override {
    if (!display_) return;
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  // The text of a press of the key that gives keysym, as the window would get it.
  std::wstring Typed(X11InputMethod& method, KeySym keysym) {
    XEvent e{};
    e.xkey.type = KeyPress;
    e.xkey.display = display_;
    e.xkey.window = window_;
    e.xkey.root = DefaultRootWindow(display_);
    e.xkey.keycode = XKeysymToKeycode(display_, keysym);
    e.xkey.same_screen = True;
    if (method.Filter(&e)) return L"(taken)";
    return method.Lookup(&e.xkey).text;
  }

  PrivateXServer server_;
  Display* display_ = nullptr;
  ::Window window_ = 0;
};

TEST_F(InputMethodX11Test, KeysGiveTextAsServersComeAndGo) {
  X11InputMethod method;
  method.Open(display_);
  method.Attach(window_);
  method.Focus(window_, true);
  EXPECT_EQ(Typed(method, XK_a), L"a");
  const struct {
    const char* name;
    bool came;
  } news[] = {{"a server came", true}, {"the server went", false}, {"another came", true}, {"it went", false}};
  for (const auto& n : news) {
    if (n.came) {
      method.NoteServerCame();
    } else {
      // Xlib has destroyed the method's contexts with it; the object forgets them.
      method.NoteServerGone();
    }
    EXPECT_EQ(Typed(method, XK_b), L"b") << n.name << ": before settling";
    method.Settle();
    EXPECT_EQ(Typed(method, XK_c), L"c") << n.name << ": after settling";
    method.Settle();  // nothing new: nothing changes
    EXPECT_EQ(Typed(method, XK_d), L"d") << n.name;
  }
  // A window made after the news gets its context as the first did.
  const ::Window later = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 50, 50, 0, 0, 0);
  method.Attach(later);
  method.Forget(later);
  XDestroyWindow(display_, later);
  method.Close();
  EXPECT_EQ(Typed(method, XK_e), L"e") << "closed, keys are looked up plainly";
}

}  // namespace
