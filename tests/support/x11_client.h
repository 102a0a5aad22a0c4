// Another client of the test's X display, as a user's desktop is: it finds a window by its
// title and sends it pointer and key events through the X server, and it can own the
// CLIPBOARD selection with a text, answering requests for UTF8_STRING from a thread of its own,
// or ask the selection's owner for its text as a desktop application pastes.
#pragma once

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class X11Client {
 public:
  X11Client() {
    const char* name = std::getenv("DISPLAY");
    if (name && *name) display_ = XOpenDisplay(name);
  }
  ~X11Client() {
    if (display_) {
      for (::Window window : own_) XDestroyWindow(display_, window);
      if (requestor_) XDestroyWindow(display_, requestor_);
      XCloseDisplay(display_);
    }
  }
  X11Client(const X11Client&) = delete;
  X11Client& operator=(const X11Client&) = delete;

  bool Ok() const { return display_ != nullptr; }

  // The top-level window of this process whose name is title (UTF-8) and that the server shows
  // (mapped): input sent to it before then goes to the root window. 0 while there is none, and
  // while there are several: a window closed a moment ago goes from the server a little later,
  // and a test that opens another of the same name must not take the old one for it (a title
  // of its own per window, or waiting until the old one is gone, tells them apart). Tests
  // that run side by side on one display show windows of the same name: only this process's
  // count. Under a window manager the window lies inside the manager's frame, which is
  // searched too.
  ::Window FindWindow(const std::string& title) {
    ::Window found = 0;
    for (::Window window : ShownWindows()) {
      if (NameOf(window) != title) continue;
      if (found) return 0;
      found = window;
    }
    return found;
  }

  // The top-level window of this process that the server shows at a point of the screen (inside
  // a window manager's frame too), or 0 when the point shows none of them: a click there goes to
  // that window. A window manager that frames a window anew may show it a moment after the
  // window is mapped and has the focus.
  ::Window WindowAt(int x, int y) {
    ::Window under = DefaultRootWindow(display_);
    for (int depth = 0; depth < 3; ++depth) {
      int innerX = 0, innerY = 0;
      ::Window child = 0;
      if (!XTranslateCoordinates(display_, DefaultRootWindow(display_), under, x, y, &innerX, &innerY, &child) || !child) {
        return 0;
      }
      if (PidOf(child) == static_cast<long>(getpid())) return child;
      under = child;
    }
    return 0;
  }

  // Whether the server still shows a top-level window of this process (false once it is
  // unmapped or destroyed).
  bool IsShown(::Window window) {
    for (::Window shown : ShownWindows()) {
      if (shown == window) return true;
    }
    return false;
  }

  // Whether a window manager puts a frame around a window made here. Without one (as a program
  // that draws its own caption asks), a manager never reparents the window: metacity, when
  // loaded, at times takes the frame off a plain window that lost the keyboard and puts a new
  // one on later; the new frame takes the window off the screen for a moment, and metacity then
  // gives it back the keyboard it had, whatever has been given the keyboard meanwhile.
  enum class Frame { Framed, Unframed };

  // A window of this client, as another program's: shown at a place of the screen, and on the
  // server (mapped) when this returns.
  ::Window MakeWindow(int x, int y, int width, int height, Frame frame = Frame::Framed) {
    const ::Window window = XCreateSimpleWindow(display_, DefaultRootWindow(display_), x, y, static_cast<unsigned>(width),
                                                static_cast<unsigned>(height), 0, 0, 0x808080);
    if (frame == Frame::Unframed) {
      // _MOTIF_WM_HINTS: decorations given, none.
      const long hints[5] = {2, 0, 0, 0, 0};
      const Atom motif = XInternAtom(display_, "_MOTIF_WM_HINTS", False);
      XChangeProperty(display_, window, motif, motif, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(hints), 5);
    }
    XSelectInput(display_, window, StructureNotifyMask);
    XMapWindow(display_, window);
    XFlush(display_);
    XEvent e{};
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!XCheckTypedWindowEvent(display_, window, MapNotify, &e) && std::chrono::steady_clock::now() < end) {
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      poll(&fd, 1, 10);
    }
    own_.push_back(window);
    return window;
  }

  // A panel of this client along the screen's top, height pixels high, as a desktop's panel is:
  // a dock that reserves its strip (_NET_WM_STRUT), which a window manager takes off the work
  // area it sets on the root (_NET_WORKAREA). Shown on the server when this returns.
  ::Window MakePanel(int height) {
    const int width = DisplayWidth(display_, DefaultScreen(display_));
    const ::Window panel = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, static_cast<unsigned>(width),
                                               static_cast<unsigned>(height), 0, 0, 0x404040);
    const Atom dock = XInternAtom(display_, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(display_, panel, XInternAtom(display_, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&dock), 1);
    const long strut[4] = {0, 0, height, 0};
    XChangeProperty(display_, panel, XInternAtom(display_, "_NET_WM_STRUT", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(strut), 4);
    const long partial[12] = {0, 0, height, 0, 0, 0, 0, 0, 0, width - 1, 0, 0};
    XChangeProperty(display_, panel, XInternAtom(display_, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(partial), 12);
    // Its place is its own: a manager would otherwise place it as it places a new window.
    XSizeHints place{};
    place.flags = USPosition | PPosition;
    XSetWMNormalHints(display_, panel, &place);
    XSelectInput(display_, panel, StructureNotifyMask);
    XMapWindow(display_, panel);
    XFlush(display_);
    XEvent e{};
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!XCheckTypedWindowEvent(display_, panel, MapNotify, &e) && std::chrono::steady_clock::now() < end) {
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      poll(&fd, 1, 10);
    }
    own_.push_back(panel);
    return panel;
  }

  // The top of the work area a window manager sets on the root for the first desktop, or -1
  // while it sets none.
  int WorkAreaTop() {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    int top = -1;
    if (XGetWindowProperty(display_, DefaultRootWindow(display_), XInternAtom(display_, "_NET_WORKAREA", False), 0, 4,
                           False, XA_CARDINAL, &type, &format, &items, &after, &data) == Success &&
        data) {
      if (items == 4 && format == 32) top = static_cast<int>(reinterpret_cast<long*>(data)[1]);
      XFree(data);
    }
    return top;
  }

  // Gives a window the display's keyboard focus, as a window manager or the program does when
  // the user activates another program; the server has done it when this returns.
  void TakeFocus(::Window window) {
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    XSync(display_, False);
  }

  // The names of the atoms a window's property of type ATOM lists (empty when it has none).
  std::vector<std::string> Atoms(::Window window, const char* property) {
    std::vector<std::string> names;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window, XInternAtom(display_, property, False), 0, 64, False, XA_ATOM, &type,
                           &format, &items, &after, &data) == Success &&
        data) {
      for (unsigned long i = 0; i < items && format == 32; ++i) {
        char* name = XGetAtomName(display_, static_cast<Atom>(reinterpret_cast<unsigned long*>(data)[i]));
        names.push_back(name ? name : "?");
        if (name) XFree(name);
      }
      XFree(data);
    }
    return names;
  }

  // A window's WM_CLASS as "name/Class" (empty when it has none).
  std::string Class(::Window window) {
    XClassHint hint{};
    if (!XGetClassHint(display_, window, &hint)) return {};
    std::string both = std::string(hint.res_name ? hint.res_name : "") + "/" + (hint.res_class ? hint.res_class : "");
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return both;
  }

  // The window a window manager says is active (the root's _NET_ACTIVE_WINDOW), or 0: a
  // manager sets it once it has taken notice of a change of the focus.
  ::Window ActiveWindow() {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    ::Window active = 0;
    if (XGetWindowProperty(display_, DefaultRootWindow(display_), XInternAtom(display_, "_NET_ACTIVE_WINDOW", False), 0, 1,
                           False, XA_WINDOW, &type, &format, &items, &after, &data) == Success &&
        data) {
      if (items == 1 && format == 32) active = static_cast<::Window>(*reinterpret_cast<unsigned long*>(data));
      XFree(data);
    }
    return active;
  }

  // A rectangle of a window as the server shows it, 0x00RRGGBB row by row (empty when it cannot
  // be read: the rectangle is off the window, or the window is not shown).
  std::vector<uint32_t> Pixels(::Window window, int x, int y, int width, int height) {
    std::vector<uint32_t> pixels;
    if (width <= 0 || height <= 0) return pixels;
    XImage* image = XGetImage(display_, window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (!image) return pixels;
    for (int row = 0; row < height; ++row) {
      for (int column = 0; column < width; ++column) {
        pixels.push_back(static_cast<uint32_t>(XGetPixel(image, column, row)) & 0xFFFFFF);
      }
    }
    XDestroyImage(image);
    return pixels;
  }

  // Where a window is on the screen and its size, as the server says (a window manager's frame
  // counted out); false when the window is gone.
  bool Place(::Window window, int* x, int* y, int* width = nullptr, int* height = nullptr) {
    ::Window child = 0;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, window, &attributes) ||
        !XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, x, y, &child)) {
      return false;
    }
    if (width) *width = attributes.width;
    if (height) *height = attributes.height;
    return true;
  }

  // A window's WM_NORMAL_HINTS (flags 0 when it has none).
  XSizeHints SizeHints(::Window window) {
    XSizeHints hints{};
    long supplied = 0;
    if (!XGetWMNormalHints(display_, window, &hints, &supplied)) hints.flags = 0;
    return hints;
  }

  // The window a window is transient for (WM_TRANSIENT_FOR), or 0.
  ::Window TransientFor(::Window window) {
    ::Window owner = 0;
    return XGetTransientForHint(display_, window, &owner) ? owner : 0;
  }

  // The window that has the display's keyboard focus (None, or PointerRoot's value, when no
  // window has it).
  ::Window FocusedWindow() {
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    return focus;
  }

  // A left click at a point of the window: motion there, press, release.
  void Click(::Window window, int x, int y) {
    int rootX = 0, rootY = 0;
    ::Window child = 0;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, &rootX, &rootY, &child);
    Move(window, rootX, rootY, false);
    Press(window, rootX, rootY);
    Release(window, rootX, rootY);
  }

  // The left button's press and release and a pointer move at a point of the screen, sent to
  // the window; held: whether the left button is down before the event (as X reports the state).
  void Press(::Window window, int rootX, int rootY) { Pointer(window, ButtonPress, rootX, rootY, false); }
  void Release(::Window window, int rootX, int rootY) { Pointer(window, ButtonRelease, rootX, rootY, true); }
  void Move(::Window window, int rootX, int rootY, bool held) { Pointer(window, MotionNotify, rootX, rootY, held); }

  // A key press of the key that types sym (with Shift when the key needs it for sym), with
  // the modifiers given.
  void Key(::Window window, KeySym sym, unsigned modifiers = 0) {
    const KeyCode code = XKeysymToKeycode(display_, sym);
    if (code == 0) return;
    if (XkbKeycodeToKeysym(display_, code, 0, 0) != sym && XkbKeycodeToKeysym(display_, code, 0, 1) == sym) {
      modifiers |= ShiftMask;
    }
    XEvent e{};
    e.xkey.type = KeyPress;
    e.xkey.display = display_;
    e.xkey.window = window;
    e.xkey.root = DefaultRootWindow(display_);
    e.xkey.time = CurrentTime;
    e.xkey.state = modifiers;
    e.xkey.keycode = code;
    e.xkey.same_screen = True;
    XSendEvent(display_, window, False, KeyPressMask, &e);
    e.xkey.type = KeyRelease;
    XSendEvent(display_, window, False, KeyReleaseMask, &e);
    XFlush(display_);
  }

  // Types printable ASCII text, key by key.
  void Type(::Window window, const std::string& text) {
    for (char c : text) Key(window, static_cast<KeySym>(static_cast<unsigned char>(c)));
  }

  // The CLIPBOARD selection converted to target ("UTF8_STRING", "STRING", "TARGETS"): its
  // bytes and the name of their type. False when nobody owns the selection, the owner refuses
  // the target, or no answer comes within two seconds.
  bool ReadClipboard(const std::string& target, std::string* bytes, std::string* type = nullptr) {
    if (!requestor_) requestor_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(display_, "CLIPBOARD", False);
    const Atom property = XInternAtom(display_, "TEST_CLIENT_PASTE", False);
    XConvertSelection(display_, clipboard, XInternAtom(display_, target.c_str(), False), property, requestor_,
                      CurrentTime);
    XFlush(display_);
    XEvent e{};
    bool answered = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!(answered = XCheckTypedWindowEvent(display_, requestor_, SelectionNotify, &e)) &&
           std::chrono::steady_clock::now() < end) {
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      poll(&fd, 1, 10);
    }
    if (!answered || e.xselection.property == None) return false;
    Atom actual = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, requestor_, property, 0, 1 << 20, True, AnyPropertyType, &actual, &format, &items,
                           &after, &data) != Success) {
      return false;
    }
    const size_t unit = format == 32 ? sizeof(long) : static_cast<size_t>(format / 8);
    bytes->assign(reinterpret_cast<const char*>(data), data ? items * unit : 0);
    if (data) XFree(data);
    if (type) {
      char* name = actual != None ? XGetAtomName(display_, actual) : nullptr;
      *type = name ? name : "";
      if (name) XFree(name);
    }
    return true;
  }

  // The atoms' names that a TARGETS answer lists.
  std::string AtomNames(const std::string& atoms) {
    std::string names;
    for (size_t i = 0; i + sizeof(long) <= atoms.size(); i += sizeof(long)) {
      long atom = 0;
      std::memcpy(&atom, atoms.data() + i, sizeof(long));
      char* name = XGetAtomName(display_, static_cast<Atom>(atom));
      names += std::string(names.empty() ? "" : " ") + (name ? name : "?");
      if (name) XFree(name);
    }
    return names;
  }

 private:
  // This process's top-level windows that the server shows, under a window manager's frames too.
  std::vector<::Window> ShownWindows() {
    std::vector<::Window> shown;
    CollectBelow(DefaultRootWindow(display_), 0, &shown);
    return shown;
  }

  void CollectBelow(::Window under, int depth, std::vector<::Window>* shown) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, under, &root, &parent, &children, &count)) return;
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes attributes;
      if (!XGetWindowAttributes(display_, children[i], &attributes) || attributes.map_state != IsViewable) continue;
      if (PidOf(children[i]) == static_cast<long>(getpid())) {
        shown->push_back(children[i]);
      } else if (depth < 2) {
        // A window manager's frame holds the window.
        CollectBelow(children[i], depth + 1, shown);
      }
    }
    if (children) XFree(children);
  }

  // A window's _NET_WM_NAME (UTF-8), empty when it has none.
  std::string NameOf(::Window window) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::string name;
    if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(display_, "UTF8_STRING", False), &type, &format, &items, &after,
                           &data) == Success &&
        data) {
      name.assign(reinterpret_cast<char*>(data), items);
      XFree(data);
    }
    return name;
  }

  long PidOf(::Window window) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = 0;
    if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                           &type, &format, &items, &after, &data) == Success &&
        data) {
      if (items == 1 && format == 32) pid = *reinterpret_cast<long*>(data);
      XFree(data);
    }
    return pid;
  }

  void Pointer(::Window window, int type, int rootX, int rootY, bool held) {
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(display_, DefaultRootWindow(display_), window, rootX, rootY, &x, &y, &child);
    XEvent e{};
    e.type = type;
    e.xany.display = display_;
    e.xany.window = window;
    if (type == MotionNotify) {
      e.xmotion.root = DefaultRootWindow(display_);
      e.xmotion.x = x;
      e.xmotion.y = y;
      e.xmotion.x_root = rootX;
      e.xmotion.y_root = rootY;
      e.xmotion.state = held ? Button1Mask : 0;
      e.xmotion.same_screen = True;
      XSendEvent(display_, window, False, PointerMotionMask, &e);
    } else {
      e.xbutton.root = DefaultRootWindow(display_);
      e.xbutton.x = x;
      e.xbutton.y = y;
      e.xbutton.x_root = rootX;
      e.xbutton.y_root = rootY;
      e.xbutton.button = Button1;
      e.xbutton.state = held ? Button1Mask : 0;
      e.xbutton.same_screen = True;
      XSendEvent(display_, window, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
    }
    XFlush(display_);
  }

  Display* display_ = nullptr;
  ::Window requestor_ = 0;
  std::vector<::Window> own_;  // windows made by MakeWindow
};

// Serves a connection's events on a thread of its own while it lives: each event goes to the
// handler, and what the handler asked of the server is sent at once. The connection stays the
// owner's, to close once this has gone.
class X11EventThread {
 public:
  X11EventThread(Display* display, std::function<void(const XEvent&)> handle)
      : display_(display), handle_(std::move(handle)), thread_([this] { Serve(); }) {}
  ~X11EventThread() {
    stop_ = true;
    thread_.join();
  }
  X11EventThread(const X11EventThread&) = delete;
  X11EventThread& operator=(const X11EventThread&) = delete;

 private:
  void Serve() {
    while (!stop_) {
      while (XPending(display_)) {
        XEvent e;
        XNextEvent(display_, &e);
        handle_(e);
      }
      XFlush(display_);
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      poll(&fd, 1, 20);
    }
  }

  Display* display_;
  std::function<void(const XEvent&)> handle_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Owns the CLIPBOARD selection with a UTF-8 text while it lives, on a connection and thread
// of its own; gives it up when destroyed.
class X11ClipboardOwner {
 public:
  explicit X11ClipboardOwner(std::string text) : text_(std::move(text)) {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name || !(display_ = XOpenDisplay(name))) return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
    utf8_ = XInternAtom(display_, "UTF8_STRING", False);
    targets_ = XInternAtom(display_, "TARGETS", False);
    XSetSelectionOwner(display_, clipboard_, window_, CurrentTime);
    owns_ = XGetSelectionOwner(display_, clipboard_) == window_;
    XFlush(display_);
    serving_ = std::make_unique<X11EventThread>(display_, [this](const XEvent& e) {
      if (e.type == SelectionRequest) Answer(e.xselectionrequest);
    });
  }
  ~X11ClipboardOwner() {
    serving_.reset();
    if (display_) {
      if (owns_) XSetSelectionOwner(display_, clipboard_, None, CurrentTime);
      XDestroyWindow(display_, window_);
      XCloseDisplay(display_);
    }
  }
  X11ClipboardOwner(const X11ClipboardOwner&) = delete;
  X11ClipboardOwner& operator=(const X11ClipboardOwner&) = delete;

  bool Owns() const { return owns_; }
  int Requests() const { return requests_; }

 private:
  void Answer(const XSelectionRequestEvent& request) {
    ++requests_;
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = display_;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    reply.xselection.property = None;
    if (request.target == utf8_) {
      XChangeProperty(display_, request.requestor, request.property, utf8_, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(text_.data()), static_cast<int>(text_.size()));
      reply.xselection.property = request.property;
    } else if (request.target == targets_) {
      const Atom offered[] = {targets_, utf8_};
      XChangeProperty(display_, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(offered), 2);
      reply.xselection.property = request.property;
    }
    XSendEvent(display_, request.requestor, False, 0, &reply);
    XFlush(display_);
  }

  std::string text_;
  Display* display_ = nullptr;
  ::Window window_ = 0;
  Atom clipboard_ = 0, utf8_ = 0, targets_ = 0;
  bool owns_ = false;
  std::atomic<int> requests_{0};
  std::unique_ptr<X11EventThread> serving_;
};

}  // namespace testsupport
