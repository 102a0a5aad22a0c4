// The test client finds a window of this process by its title only while that title is the only
// one shown: a test that opens a window of the same name as one just closed must not be handed
// the old one. The windows here are plain X windows named as the layer names its own, on a
// display of the test's own.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/private_x_server.h"
#include "tests/support/skip_for_want_of.h"
#include "tests/support/x11_client.h"

namespace {

// Shows a top-level window of this process with a title (_NET_WM_NAME, _NET_WM_PID), on the
// server when this returns.
::Window ShowNamed(Display* display, const std::string& title) {
  const ::Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 10, 10, 50, 40, 0, 0, 0);
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), XInternAtom(display, "UTF8_STRING", False),
                  8, PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
  const long pid = static_cast<long>(getpid());
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  XMapWindow(display, window);
  XSync(display, False);
  return window;
}

TEST(X11ClientTest, FindWindowAnswersOnlyWhileTheTitleIsTheOnlyOneShown) {
  PrivateXServer server;
  if (!server.Ok()) return SkipForWantOf(server.Error());
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  testsupport::X11Client user;
  ASSERT_TRUE(user.Ok());

  const ::Window first = ShowNamed(display, "Lumenix twin");
  const ::Window other = ShowNamed(display, "Lumenix other");
  EXPECT_EQ(user.FindWindow("Lumenix twin"), first);
  const ::Window second = ShowNamed(display, "Lumenix twin");
  EXPECT_EQ(user.FindWindow("Lumenix twin"), 0u) << "two windows have the title: neither is the one";
  EXPECT_EQ(user.FindWindow("Lumenix other"), other) << "a title of its own is still found";

  // Either one gone from the screen leaves the other as the one.
  XUnmapWindow(display, first);
  XSync(display, False);
  EXPECT_EQ(user.FindWindow("Lumenix twin"), second);
  XMapWindow(display, first);
  XDestroyWindow(display, second);
  XSync(display, False);
  EXPECT_EQ(user.FindWindow("Lumenix twin"), first);
  XCloseDisplay(display);
}

}  // namespace
