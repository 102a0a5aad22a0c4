/*
 * Stands in for the user through its own X connection. FindWindow searches the window tree
 * depth-first for a WM_NAME, stores the match and its screen corner, and each later event goes to
 * that stored window. Press, Release, Move and KeyEscape build events with XSendEvent and derive
 * the window-relative point from that corner. Flush hands the queued requests to the server.
 */
#include "tests/platform/gui/x11_user_input.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

struct X11UserInput::Connection {
  Display* display = nullptr;
  ::Window window = 0;
  // Set by FindWindow. Screen point 150,150 on a corner of 100,100 gives the window point 50,50.
  int originX = 0, originY = 0;  // the window's corner on the screen, for the event's own point

  ::Window Find(::Window parent, const std::string& title) {
    ::Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    ::Window found = 0;
    // A failed query counts as not found.
    if (!XQueryTree(display, parent, &root, &up, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
      char* name = nullptr;
      // XFetchName allocates a name only for a window that has WM_NAME, and that name is freed
      // after the compare.
      if (XFetchName(display, children[i], &name) && name) {
        if (title == name) found = children[i];
        XFree(name);
      }
      // Each child's subtree is searched before the next sibling, so the first match in that order
      // wins.
      if (!found) found = Find(children[i], title);
    }
    if (children) XFree(children);
    return found;
  }

  void Button(int type, int screenX, int screenY, bool held) {
    XEvent e{};
    e.xbutton.type = type;
    e.xbutton.window = window;
    e.xbutton.root = DefaultRootWindow(display);
    e.xbutton.x_root = screenX;
    e.xbutton.y_root = screenY;
    e.xbutton.x = screenX - originX;
    e.xbutton.y = screenY - originY;
    // The state is the button before the event: Press sends it up, and Release sends it down.
    e.xbutton.state = held ? Button1Mask : 0;
    e.xbutton.button = Button1;
    e.xbutton.same_screen = True;
    // The event mask selects which of the window's listeners receive the event, and propagate is
    // off.
    XSendEvent(display, window, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
  }
};

// The display stays null when $DISPLAY cannot be opened, and Ok reports that.
X11UserInput::X11UserInput() : x_(std::make_unique<Connection>()) { x_->display = XOpenDisplay(nullptr); }

X11UserInput::~X11UserInput() {
  if (x_->display) XCloseDisplay(x_->display);
}

bool X11UserInput::Ok() const { return x_->display != nullptr; }

bool X11UserInput::FindWindow(const std::string& title) {
  if (!x_->display) return false;
  x_->window = x_->Find(DefaultRootWindow(x_->display), title);
  if (!x_->window) return false;
  ::Window child = 0;
  // The window's 0,0 mapped into root coordinates gives the origin.
  XTranslateCoordinates(x_->display, x_->window, DefaultRootWindow(x_->display), 0, 0, &x_->originX, &x_->originY,
                        &child);
  return true;
}

void X11UserInput::Press(int screenX, int screenY) { x_->Button(ButtonPress, screenX, screenY, false); }

void X11UserInput::Release(int screenX, int screenY) { x_->Button(ButtonRelease, screenX, screenY, true); }

void X11UserInput::Move(int screenX, int screenY, bool held) {
  XEvent e{};
  e.xmotion.type = MotionNotify;
  e.xmotion.window = x_->window;
  e.xmotion.root = DefaultRootWindow(x_->display);
  e.xmotion.x_root = screenX;
  e.xmotion.y_root = screenY;
  e.xmotion.x = screenX - x_->originX;
  e.xmotion.y = screenY - x_->originY;
  e.xmotion.state = held ? Button1Mask : 0;
  e.xmotion.same_screen = True;
  XSendEvent(x_->display, x_->window, False, PointerMotionMask, &e);
}

void X11UserInput::KeyEscape() {
  XEvent e{};
  e.xkey.type = KeyPress;
  e.xkey.window = x_->window;
  e.xkey.root = DefaultRootWindow(x_->display);
  // The keycode comes from the server's current keymap; no modifiers are set and no release is
  // sent.
  e.xkey.keycode = XKeysymToKeycode(x_->display, XK_Escape);
  e.xkey.same_screen = True;
  XSendEvent(x_->display, x_->window, False, KeyPressMask, &e);
}

void X11UserInput::Flush() {
  // XSendEvent only queues requests, so nothing reaches the server until this flush.
  if (x_->display) XFlush(x_->display);
}
