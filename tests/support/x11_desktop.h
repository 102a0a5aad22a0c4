// What the rest of a desktop (a window manager, a taskbar) reads of a program's windows and asks
// of them, as another client of the test's X display: whether a window is shown, the hints a
// window manager weighs before it gives a window the keyboard (WM_HINTS' input,
// _NET_WM_USER_TIME), the server's time now, a taskbar's request to activate a window, and a
// round trip through the window manager, after which it has handled all that came before.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>

namespace testsupport {

class X11Desktop {
 public:
  X11Desktop() {
    const char* name = std::getenv("DISPLAY");
    if (name && *name) display_ = XOpenDisplay(name);
    if (!display_) return;
    // An unmapped window of its own: its property changes stamp the server's time, and a window
    // manager answers requests about it.
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 10, 10, 0, 0, 0);
    XSelectInput(display_, window_, PropertyChangeMask);
  }
  ~X11Desktop() {
    if (!display_) return;
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  X11Desktop(const X11Desktop&) = delete;
  X11Desktop& operator=(const X11Desktop&) = delete;

  bool Ok() const { return display_ != nullptr; }

  // Whether the server shows the window (mapped, and all its ancestors too).
  bool Shown(::Window window) {
    XWindowAttributes attributes;
    return window && XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable;
  }

  // The centre of a window on the screen, and a point of it (x, y from its top left corner),
  // wherever a window manager has put it.
  bool Centre(::Window window, int* x, int* y) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display_, window, &attributes) &&
           PointOf(window, attributes.width / 2, attributes.height / 2, x, y);
  }
  bool PointOf(::Window window, int x, int y, int* rootX, int* rootY) {
    ::Window child = 0;
    return XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, rootX, rootY, &child);
  }

  // The window's _NET_WM_USER_TIME; false when it has none.
  bool UserTime(::Window window, unsigned long* time) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_USER_TIME", False), 0, 1, False,
                           XA_CARDINAL, &type, &format, &items, &after, &data) == Success &&
        data) {
      found = items == 1 && format == 32;
      if (found) *time = *reinterpret_cast<unsigned long*>(data);
      XFree(data);
    }
    return found;
  }

  // Whether the window's WM_HINTS say it takes the keyboard: -1 without the input hint.
  int TakesInput(::Window window) {
    XWMHints* hints = XGetWMHints(display_, window);
    if (!hints) return -1;
    const int input = (hints->flags & InputHint) ? (hints->input ? 1 : 0) : -1;
    XFree(hints);
    return input;
  }

  // The server's time now (0 when it does not answer within ten seconds): the stamp of a change
  // of a property of this client's own window.
  unsigned long ServerTime() {
    const Atom stamp = XInternAtom(display_, "LUMENIX_TEST_STAMP", False);
    XChangeProperty(display_, window_, stamp, XA_CARDINAL, 32, PropModeAppend, nullptr, 0);
    XFlush(display_);
    XEvent e{};
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      if (XCheckTypedWindowEvent(display_, window_, PropertyNotify, &e) && e.xproperty.atom == stamp) {
        return e.xproperty.time;
      }
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      poll(&fd, 1, 10);
    }
    return 0;
  }

  // Asks the window manager to activate a window, as a taskbar does when the user picks it
  // (raising and restoring a minimised one), stamped with the server's time now.
  void Activate(::Window window) {
    const unsigned long now = ServerTime();
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;  // from a pager or taskbar: the user's own choice
    e.xclient.data.l[1] = static_cast<long>(now);
    XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(display_);
  }

  // A round trip through the window manager: it answers a request for the frame of this
  // client's window once it has handled everything it got before, a window's map and the
  // focus it gives the window with it included. False when it does not answer in 30 seconds.
  bool ManagerCaughtUp() {
    const Atom extents = XInternAtom(display_, "_NET_FRAME_EXTENTS", False);
    XDeleteProperty(display_, window_, extents);
    XSync(display_, False);
    XEvent drop;
    while (XCheckTypedWindowEvent(display_, window_, PropertyNotify, &drop)) {
    }
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window_;
    e.xclient.message_type = XInternAtom(display_, "_NET_REQUEST_FRAME_EXTENTS", False);
    e.xclient.format = 32;
    XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(display_);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      if (XCheckTypedWindowEvent(display_, window_, PropertyNotify, &e) && e.xproperty.atom == extents &&
          e.xproperty.state == PropertyNewValue) {
        return true;
      }
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      poll(&fd, 1, 10);
    }
    return false;
  }

 private:
  Display* display_ = nullptr;
  ::Window window_ = 0;
};

}  // namespace testsupport
