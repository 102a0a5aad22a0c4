// The X11 backend. One thread of the layer owns the X connection: it creates and moves the
// windows, puts the layer's pixels on screen and turns X events into routed input. Every
// other thread hands its calls to it through a queue; only reading a pixel back waits.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>
#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/gui/input_method_x11.h"
#include "platform/gui/key_places_x11.h"
#include "platform/gui/window_internal.h"

namespace platform::detail {
namespace {

int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

// The loss of the display (its server ended, the connection to it broke). libX11's own
// handling of it calls exit() on the thread that met it, the X thread, while the program's
// other threads go on, and leaves the program no close: the layer takes it instead, hands the
// end to the program and never talks to that display again.
struct DisplayLoss {
  std::mutex mutex;  // the fields below
  std::set<Display*> served;  // the displays the layer's X threads serve
  XIOErrorHandler previous = nullptr;  // libX11's handler (or another's) for other displays
  std::function<void(const std::string&)> onLost;
  bool lost = false;
  std::string name;  // the display that went away
};

DisplayLoss& TheDisplayLoss() {
  static auto* loss = new DisplayLoss();  // outlives the static destructors: a loss may come late
  return *loss;
}

// libX11's handler is the process's: another client's display (a test's own) keeps what it had,
// and the layer's says nothing here (the program says what the loss means to it).
int OnDisplayIOError(Display* d) {
  XIOErrorHandler previous;
  {
    DisplayLoss& loss = TheDisplayLoss();
    std::lock_guard<std::mutex> lock(loss.mutex);
    if (loss.served.count(d)) return 0;
    previous = loss.previous;
  }
  return previous ? previous(d) : 0;
}

void ServeDisplay(Display* d) {
  DisplayLoss& loss = TheDisplayLoss();
  std::lock_guard<std::mutex> lock(loss.mutex);
  loss.served.insert(d);
  loss.lost = false;  // a display that went away before is another's past
  static std::once_flag once;
  std::call_once(once, [&] { loss.previous = XSetIOErrorHandler(OnDisplayIOError); });
}

void NoteDisplayLost(const std::string& name) {
  DisplayLoss& loss = TheDisplayLoss();
  std::function<void(const std::string&)> onLost;
  {
    std::lock_guard<std::mutex> lock(loss.mutex);
    if (loss.lost) return;
    loss.lost = true;
    loss.name = name;
    onLost = loss.onLost;
  }
  if (onLost) onLost(name);
}

// WM_CLASS, as GTK sets it: the program's name, and the same capitalised as the class.
void SetClass(Display* d, ::Window xid) {
  std::string name = program_invocation_short_name && *program_invocation_short_name ? program_invocation_short_name
                                                                                     : "lumenix";
  std::string cls = name;
  if (cls[0] >= 'a' && cls[0] <= 'z') cls[0] = static_cast<char>(cls[0] - 'a' + 'A');
  XClassHint hint;
  hint.res_name = name.data();
  hint.res_class = cls.data();
  XSetClassHint(d, xid, &hint);
}

// Where the display's keys go, for one of the layer's top-level windows, as GTK's X11 backend
// counts it: X's focus is on the window, or (without a window manager) on an ancestor such as
// the root while the pointer is in the window, so that the keys follow the pointer into it
// (the program that had the keyboard has ended, and X gave it back to the root).
struct Keyboard {
  bool focus = false;         // X's focus is on the window
  bool pointerFocus = false;  // the keys follow the pointer into the window
  bool pointerIn = false;     // the pointer is in the window
  bool Has() const { return focus || pointerFocus; }
};

// A layered window that follows its owner on the screen (a dialog's shadow).
struct Follower {
  HWND owner = nullptr;
  bool shown = false;   // the layer shows it
  bool mapped = false;  // mapped on the server, by the X thread
};

// How long the limits widened for a change of size wait for the window manager's answer before
// they hold the window to the size it has: a manager answers at once (a refusal too, ICCCM
// 4.1.5), and one that never does must not leave the window resizable for ever. Long enough for
// a manager on a loaded machine, which would be held to the old size if they narrowed too soon.
constexpr auto kSizeAnswerWait = std::chrono::seconds(3);

// How long a paste waits for the owner of the CLIPBOARD selection to answer.
constexpr auto kClipboardWait = std::chrono::seconds(2);

// A reader of the clipboard waiting for the selection's text; set once, by the X thread.
struct ClipboardRequest {
  std::mutex mutex;
  bool done = false;
  bool ok = false;
  std::string text;
  void Answer(bool found, std::string bytes) {
    std::lock_guard<std::mutex> lock(mutex);
    if (done) return;
    done = true;
    ok = found;
    text = std::move(bytes);
  }
};

// XOpenDisplay on a thread of its own, waited for kDisplayAnswerSeconds at most: a server that
// takes the connection and never answers (a stopped one, or one behind a dead ssh forwarding)
// keeps it waiting for ever. An opening given up on (*silent) is left to end by itself, and
// closes what it may still open. Null when the display does not open.
Display* OpenDisplayInTime(bool* silent) {
  struct Opening {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool givenUp = false;
    Display* display = nullptr;
  };
  auto opening = std::make_shared<Opening>();
  std::thread([opening] {
    Display* d = XOpenDisplay(nullptr);
    std::lock_guard<std::mutex> lock(opening->mutex);
    if (opening->givenUp) {
      if (d) XCloseDisplay(d);
      return;
    }
    opening->display = d;
    opening->finished = true;
    opening->done.notify_all();
  }).detach();
  std::unique_lock<std::mutex> lock(opening->mutex);
  if (!opening->done.wait_for(lock, std::chrono::seconds(kDisplayAnswerSeconds), [&] { return opening->finished; })) {
    opening->givenUp = true;
    if (silent) *silent = true;
    return nullptr;
  }
  return opening->display;
}

class X11Backend : public Backend {
 public:
  bool Open(bool* silent) {
    wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_ < 0) return false;
    Display* d = OpenDisplayInTime(silent);
    if (!d) return false;
    std::promise<bool> opened;
    auto ready = opened.get_future();
    thread_ = std::thread([this, d, &opened] { Run(d, &opened); });
    ready.get();
    return true;
  }

  ~X11Backend() override {
    if (thread_.joinable()) {
      Post([this](Display*) { stop_ = true; });
      thread_.join();
    }
    // Closed only here: a thread may still be signalling it until the join.
    if (wake_ >= 0) close(wake_);
  }

  WindowBackend Kind() const override { return WindowBackend::X11; }

  // Alpha is only blended on screen when a compositing manager owns its selection.
  bool ShowsLayeredAlpha() override {
    if (!argbVisual_) return false;
    auto result = std::make_shared<std::promise<bool>>();
    auto answer = result->get_future();
    // The call alone holds the promise: dropped with a lost display, it breaks it (see Answer).
    Post([this, result = std::move(result)](Display* d) {
      const std::string name = "_NET_WM_CM_S" + std::to_string(screen_);
      result->set_value(XGetSelectionOwner(d, XInternAtom(d, name.c_str(), False)) != None);
    });
    if (std::this_thread::get_id() == thread_.get_id()) return false;
    return Answer(answer, false);
  }

  void Create(const std::shared_ptr<Window>& window) override {
    const HWND hwnd = window->handle;
    const RECT r = window->rect;
    const HWND owner = window->owner;
    const std::wstring title = window->text;
    if (window->exStyle & WS_EX_LAYERED) {
      Post([this, hwnd, r, owner](Display* d) { CreateLayered(d, hwnd, r, owner); });
      return;
    }
    Post([this, hwnd, r, owner, title](Display* d) {
      XSetWindowAttributes attrs;
      attrs.background_pixel = WhitePixel(d, screen_);
      attrs.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                         KeyReleaseMask | FocusChangeMask | StructureNotifyMask | EnterWindowMask | LeaveWindowMask;
      const ::Window xid = XCreateWindow(d, RootWindow(d, screen_), r.left, r.top, std::max(1, static_cast<int>(r.right - r.left)),
                                       std::max(1, static_cast<int>(r.bottom - r.top)), 0, CopyFromParent, InputOutput,
                                       CopyFromParent, CWBackPixel | CWEventMask, &attrs);
      XSetWMProtocols(d, xid, &deleteAtom_, 1);
      // Borderless: the dialogs draw their own frame and caption.
      long hints[5] = {2, 0, 0, 0, 0};
      XChangeProperty(d, xid, motifAtom_, motifAtom_, 32, PropModeReplace, reinterpret_cast<unsigned char*>(hints), 5);
      SetSizeHints(d, xid, r);
      limits_[xid].laid = limits_[xid].fixed;
      if (auto it = ids_.find(owner); owner && it != ids_.end()) XSetTransientForHint(d, xid, it->second);
      // Whose window it is, for window managers (and tests that share a display).
      const long pid = static_cast<long>(getpid());
      XChangeProperty(d, xid, pidAtom_, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
      SetClientMachine(d, xid);
      SetClass(d, xid);
      // A main window until a modal loop makes it a box (see Show).
      XChangeProperty(d, xid, typeAtom_, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&normalAtom_), 1);
      ids_[hwnd] = xid;
      handles_[xid] = hwnd;
      NoteNative(hwnd, xid);
      SetTitleNow(d, xid, title);
      // It takes the keyboard when the window manager or the user gives it (ICCCM's passive
      // input): without the hint a manager may guess either way.
      XWMHints wmHints{};
      wmHints.flags = InputHint;
      wmHints.input = True;
      XSetWMHints(d, xid, &wmHints);
      inputMethod_.Attach(xid);
    });
  }

  void Focus(const std::shared_ptr<Window>& window) override {
    const HWND hwnd = window->handle;
    Post([this, hwnd](Display* d) {
      if (auto xid = Xid(hwnd)) XSetInputFocus(d, xid, RevertToParent, CurrentTime);
    });
  }

  void Destroy(const std::shared_ptr<Window>& window) override {
    const HWND hwnd = window->handle;
    Post([this, hwnd](Display* d) {
      auto it = ids_.find(hwnd);
      if (it == ids_.end()) return;
      inputMethod_.Forget(it->second);
      XDestroyWindow(d, it->second);
      followers_.erase(it->second);
      argb_.erase(it->second);
      limits_.erase(it->second);
      keyboard_.erase(it->second);
      handles_.erase(it->second);
      ids_.erase(it);
    });
  }

  void Show(const std::shared_ptr<Window>& window, bool show) override {
    const HWND hwnd = window->handle;
    const RECT r = window->rect;
    const HWND owner = window->owner;
    bool box = false;
    {
      std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
      box = window->box;
    }
    // The time of the user's action that shows the window (a box's: the click that asked for
    // it), taken now: the X thread may have read later input by the time it runs the call.
    const Time userTime = lastInputTime_;
    Post([this, hwnd, show, r, owner, box, userTime](Display* d) {
      if (auto xid = Xid(hwnd); xid && show && box && !argb_.count(xid)) {
        // Before it is mapped, where the window manager reads them: a dialog, modal for its owner
        // and left out of the taskbar, where its owner stands for it.
        XChangeProperty(d, xid, typeAtom_, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&dialogAtom_), 1);
        if (owner) {
          const Atom states[] = {modalAtom_, skipTaskbarAtom_};
          XChangeProperty(d, xid, stateAtom_, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(states), 2);
        }
      }
      // Its place and size as they are now, read by the window manager as it maps the window.
      if (auto xid = Xid(hwnd); xid && show && !argb_.count(xid)) SetSizeHints(d, xid, r);
      if (auto xid = Xid(hwnd)) {
        if (auto follower = followers_.find(xid); follower != followers_.end()) {
          follower->second.shown = show;
          Follow(d, xid, follower->second);
        } else if (show && argb_.count(xid)) {
          XMapWindow(d, xid);
        } else if (show) {
          // A window manager keeps the keyboard with the user when the window comes after the
          // user's last action in another program; with no action yet (the program's first
          // window) the window has no time: a time of 0 would ask never to be given the keyboard.
          if (userTime != CurrentTime) SetUserTime(d, xid, userTime);
          XMapRaised(d, xid);
          XMoveWindow(d, xid, r.left, r.top);
        } else {
          XUnmapWindow(d, xid);
        }
      }
    });
  }

  void Minimize(const std::shared_ptr<Window>& window) override {
    const HWND hwnd = window->handle;
    Post([this, hwnd](Display* d) {
      if (auto xid = Xid(hwnd)) XIconifyWindow(d, xid, screen_);
    });
  }

  void Move(const std::shared_ptr<Window>& window) override {
    const HWND hwnd = window->handle;
    RECT r;
    bool layered = false;
    {
      std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
      r = window->rect;
      layered = (window->exStyle & WS_EX_LAYERED) != 0;
      ++window->movesUnsent;
    }
    Post([this, hwnd, r, layered](Display* d) {
      // Sent once this returns (a later round trip flushes it first), or never to be.
      struct Sent {
        HWND hwnd;
        ~Sent() {
          std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
          if (auto window = Find(hwnd)) --window->movesUnsent;
        }
      } sent{hwnd};
      const ::Window xid = Xid(hwnd);
      if (!xid) return;
      RECT place = r;
      if (!layered) {
        SizeLimits& limits = limits_[xid];
        const SIZE now{std::max(1, static_cast<int>(r.right - r.left)), std::max(1, static_cast<int>(r.bottom - r.top))};
        // A window that changes size keeps on the screen: moved in where its new size would take
        // it past an edge, as a window manager keeps a window that grows; without one nobody
        // else would. Its place is the layer's, which follows the server's.
        if (!Same(now, limits.laid)) place = OnScreen(d, r);
        limits.laid = now;
        // A window manager holds the window to the size limits it has: until it has answered
        // the change of size they allow the old size and the new one, and only then the size it
        // gave alone. Limits that allowed only the new size at once would have the manager
        // resize the window to them itself, where it stands, without the care it takes of a
        // request (openbox keeps a window that grows on the screen).
        if (limits.asking || !Same(now, limits.fixed)) {
          limits.asking = true;
          limits.asked.erase(std::remove_if(limits.asked.begin(), limits.asked.end(),
                                            [&](const SIZE& size) { return Same(size, now); }),
                             limits.asked.end());
          limits.asked.push_back(now);
          limits.since = std::chrono::steady_clock::now();
          SetSizeHints(d, xid, place);
          // The request below, whose answer the notices that the server sends once it has taken
          // it bring (see the ConfigureNotify case).
          limits.serial = NextRequest(d);
        } else {
          SetSizeHints(d, xid, place);
        }
      }
      XMoveResizeWindow(d, xid, place.left, place.top, std::max(1, static_cast<int>(place.right - place.left)),
                        std::max(1, static_cast<int>(place.bottom - place.top)));
    });
  }

  void RequestMove(const std::shared_ptr<Window>& window, int x, int y) override {
    const HWND hwnd = window->handle;
    Post([this, hwnd, x, y](Display* d) {
      if (auto xid = Xid(hwnd)) XMoveWindow(d, xid, x, y);
    });
  }

  void SetTitle(const std::shared_ptr<Window>& window) override {
    const HWND hwnd = window->handle;
    std::wstring title;
    {
      std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
      title = window->text;
    }
    Post([this, hwnd, title](Display* d) {
      if (auto xid = Xid(hwnd)) SetTitleNow(d, xid, title);
    });
  }

  void SetIcon(const std::shared_ptr<Window>& window) override {
    const HWND hwnd = window->handle;
    HICON icon;
    {
      std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
      icon = window->icons[1] ? window->icons[1] : window->icons[0];
    }
    const IconData* data = GetIconData(icon);
    if (!data) return;
    // _NET_WM_ICON: width, height, then ARGB pixels, as longs.
    std::vector<unsigned long> cardinals{static_cast<unsigned long>(data->width), static_cast<unsigned long>(data->height)};
    for (uint32_t p : data->argb) cardinals.push_back(p);
    Post([this, hwnd, cardinals](Display* d) {
      if (auto xid = Xid(hwnd)) {
        XChangeProperty(d, xid, iconAtom_, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(cardinals.data()), static_cast<int>(cardinals.size()));
      }
    });
  }

  // Presents are merged per window until the X thread gets to them, so a fast painter
  // (the refresh thread paints up to 100 times a second) never queues up stale frames.
  void Present(const std::shared_ptr<Window>& window, const RECT& rect) override {
    const HWND hwnd = window->handle;
    std::weak_ptr<PixelBuffer> surface = window->surface;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = pending_.find(hwnd);
      if (it != pending_.end()) {
        RECT& r = it->second;
        r = RECT{std::min(r.left, rect.left), std::min(r.top, rect.top), std::max(r.right, rect.right),
                 std::max(r.bottom, rect.bottom)};
        return;
      }
      pending_[hwnd] = rect;
    }
    Post([this, hwnd, surface](Display* d) {
      RECT r;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        r = pending_[hwnd];
        pending_.erase(hwnd);
      }
      PutPixels(d, hwnd, surface.lock(), r);
    });
  }

  void Capture(const std::shared_ptr<Window>& window, bool on) override {
    const HWND hwnd = window->handle;
    Post([this, hwnd, on](Display* d) {
      if (!on) {
        XUngrabPointer(d, CurrentTime);
      } else if (auto xid = Xid(hwnd)) {
        XGrabPointer(d, xid, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                     GrabModeAsync, None, None, CurrentTime);
      }
    });
  }

  bool ReadShownPixel(const std::shared_ptr<Window>& window, int x, int y, uint32_t* pixel) override {
    const HWND hwnd = window->handle;
    auto result = std::make_shared<std::promise<std::pair<bool, uint32_t>>>();
    auto answer = result->get_future();
    Post([this, hwnd, x, y, result = std::move(result)](Display* d) {
      ::Window xid = Xid(hwnd);
      XImage* image = xid ? XGetImage(d, xid, x, y, 1, 1, AllPlanes, ZPixmap) : nullptr;
      if (!image) {
        result->set_value({false, 0});
        return;
      }
      const uint32_t value = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
      XDestroyImage(image);
      result->set_value({true, value});
    });
    if (std::this_thread::get_id() == thread_.get_id()) return false;
    const auto [ok, value] = Answer(answer, std::pair<bool, uint32_t>{false, 0});
    *pixel = value;
    return ok;
  }

  // Asks the selection's owner for UTF8_STRING; its answer comes as a SelectionNotify to the
  // layer's own unmapped window. Readers that ask meanwhile share the request.
  bool ReadClipboard(std::string* utf8) override {
    if (std::this_thread::get_id() == thread_.get_id() || Gone()) return false;
    auto request = std::make_shared<ClipboardRequest>();
    Post([this, request](Display* d) {
      const auto now = std::chrono::steady_clock::now();
      // An owner that never answered: its readers have given up, and a new request goes out.
      if (!clipboardReaders_.empty() && now - clipboardAsked_ > kClipboardWait) AnswerClipboard(false, {});
      clipboardReaders_.push_back(request);
      if (clipboardReaders_.size() > 1) return;
      clipboardAsked_ = now;
      XConvertSelection(d, clipboardAtom_, utf8Atom_, clipboardProperty_, clipboardWindow_, CurrentTime);
    });
    const bool answered = WaitUntil(
        [&] {
          std::lock_guard<std::mutex> lock(request->mutex);
          return request->done;
        },
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(kClipboardWait).count()));
    std::lock_guard<std::mutex> lock(request->mutex);
    if (!answered || !request->ok) return false;
    *utf8 = request->text;
    return !utf8->empty();
  }

  // Takes the CLIPBOARD selection for the layer's own unmapped window, stamped with the time of
  // the input that asked for it; the X thread answers other clients' requests from then on.
  // The stamp is taken now: by the time the X thread runs the call it may have read later input,
  // and a later stamp would take the selection back from a client that took it meanwhile.
  void WriteClipboard(const std::string& utf8) override {
    const Time stamp = lastInputTime_;
    Post([this, utf8, stamp](Display* d) {
      clipboardText_ = utf8;
      XSetSelectionOwner(d, clipboardAtom_, clipboardWindow_, stamp);
      clipboardOwned_ = XGetSelectionOwner(d, clipboardAtom_) == clipboardWindow_;
      if (!clipboardOwned_) clipboardText_.clear();
    });
  }

  int ScreenWidth() override { return width_; }
  int ScreenHeight() override { return height_; }

 private:
  void AnswerClipboard(bool found, const std::string& text) {
    for (const auto& reader : clipboardReaders_) reader->Answer(found, text);
    clipboardReaders_.clear();
  }

  // The owner's answer: the text in our property (deleted as it is read), or no property
  // when it has no text. A transfer in pieces (INCR, for large texts) is not taken.
  void OnSelectionNotify(Display* d, const XSelectionEvent& e) {
    if (e.selection != clipboardAtom_ || e.property == None) return AnswerClipboard(false, {});
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool read = XGetWindowProperty(d, clipboardWindow_, e.property, 0, LONG_MAX / 4, True, AnyPropertyType,
                                         &type, &format, &count, &after, &data) == Success;
    std::string text;
    const bool ok = read && type == utf8Atom_ && format == 8 && data;
    if (ok) text.assign(reinterpret_cast<const char*>(data), count);
    if (data) XFree(data);
    AnswerClipboard(ok, text);
  }

  // Another client asks for the selection the layer owns: the text as UTF8_STRING, or as
  // STRING (Latin-1, "?" for what it cannot hold), or the list of those targets. Any other
  // target, or a text too large for one property, is refused.
  void OnSelectionRequest(Display* d, const XSelectionRequestEvent& r) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = d;
    reply.xselection.requestor = r.requestor;
    reply.xselection.selection = r.selection;
    reply.xselection.target = r.target;
    reply.xselection.time = r.time;
    reply.xselection.property = None;
    // Clients of old name no property: the target's name stands for it.
    const Atom property = r.property != None ? r.property : r.target;
    if (r.selection == clipboardAtom_ && r.owner == clipboardWindow_ && clipboardOwned_) {
      if (r.target == targetsAtom_) {
        const Atom offered[] = {targetsAtom_, utf8Atom_, XA_STRING};
        XChangeProperty(d, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offered), 3);
        reply.xselection.property = property;
      } else if (r.target == utf8Atom_ || r.target == XA_STRING) {
        std::string bytes = clipboardText_;
        if (r.target == XA_STRING) {
          bytes.clear();
          for (wchar_t c : MultiByteToWide(CP_UTF8, clipboardText_)) bytes += c <= 0xFF ? static_cast<char>(c) : '?';
        }
        long maxRequest = XExtendedMaxRequestSize(d);
        if (maxRequest == 0) maxRequest = XMaxRequestSize(d);
        if (static_cast<long>(bytes.size()) <= maxRequest * 4 - 1024) {
          XChangeProperty(d, r.requestor, property, r.target, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
          reply.xselection.property = property;
        }
      }
    }
    XSendEvent(d, r.requestor, False, NoEventMask, &reply);
  }

  // Another client took the selection: the text is no longer the layer's to hand out.
  void OnSelectionClear(const XSelectionClearEvent& e) {
    if (e.selection != clipboardAtom_ || e.window != clipboardWindow_) return;
    clipboardOwned_ = false;
    clipboardText_.clear();
  }

  // A call posted once the display is gone is dropped (a waiter's promise with it, see Answer).
  void Post(std::function<void(Display*)> call) {
    std::function<void(Display*)> dropped;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (gone_) {
        dropped = std::move(call);
        return;
      }
      calls_.push_back(std::move(call));
    }
    const uint64_t one = 1;
    if (write(wake_, &one, sizeof(one)) < 0) {
      // The counter cannot overflow in practice; a failed write only delays the call.
    }
  }

  bool Gone() {
    std::lock_guard<std::mutex> lock(mutex_);
    return gone_;
  }

  // The X thread's answer to a posted call; otherwise when the display went away and the call
  // was dropped, with the promise it alone held.
  template <typename T>
  static T Answer(std::future<T>& answer, T otherwise) {
    try {
      return answer.get();
    } catch (const std::future_error&) {
      return otherwise;
    }
  }

  // libX11 met the display's loss on the X thread: what it was doing fails, and the thread
  // stops serving the display once it is back in its loop.
  static void OnConnectionLost(Display*, void* backend) { static_cast<X11Backend*>(backend)->lost_ = true; }

  // The display went away: the X thread lets go of it without a word to it (its connection is
  // left as it is; the process ends soon), drops what was posted and what will be, and hands
  // the loss on.
  void LetGoOfLostDisplay() {
    std::deque<std::function<void(Display*)>> dropped;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      gone_ = true;
      dropped.swap(calls_);
    }
    dropped.clear();
    AnswerClipboard(false, {});
    NoteDisplayLost(displayName_);
  }

  ::Window Xid(HWND hwnd) {
    auto it = ids_.find(hwnd);
    return it == ids_.end() ? 0 : it->second;
  }

  // The window's X id, for tests that find it as another client.
  void NoteNative(HWND hwnd, ::Window xid) {
    if (auto window = Find(hwnd)) {
      std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
      window->native = xid;
    }
  }

  // _NET_WM_USER_TIME: the server time of the user's last press or key in the window, which a
  // window manager weighs against the user's actions elsewhere before it gives a new window the
  // keyboard.
  void SetUserTime(Display* d, ::Window xid, Time time) {
    const long value = static_cast<long>(time);
    XChangeProperty(d, xid, userTimeAtom_, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&value),
                    1);
  }

  bool WindowManagerRuns(Display* d) { return XGetSelectionOwner(d, wmSelectionAtom_) != None; }

  // WM_NAME as ICCCM has it (Latin-1 STRING when the title fits, else COMPOUND_TEXT), for
  // whatever reads only that, and _NET_WM_NAME in UTF-8.
  void SetTitleNow(Display* d, ::Window xid, const std::wstring& title) {
    const std::string utf8 = WideToMultiByte(CP_UTF8, title);
    char* list[] = {const_cast<char*>(utf8.c_str())};
    XTextProperty name{};
    if (Xutf8TextListToTextProperty(d, list, 1, XStdICCTextStyle, &name) >= Success) {
      XSetWMName(d, xid, &name);
      if (name.value) XFree(name.value);
    }
    XChangeProperty(d, xid, nameAtom_, utf8Atom_, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
  }

  // The window's fixed size, as its minimum and its maximum (a window manager then offers
  // neither resize nor maximize), and its place as the program's (not the user's) choice.
  // While changes of size are on their way to the manager the limits allow the size before them
  // and every size asked for (see Move).
  void SetSizeHints(Display* d, ::Window xid, const RECT& r) {
    const SIZE now{std::max(1, static_cast<int>(r.right - r.left)), std::max(1, static_cast<int>(r.bottom - r.top))};
    SizeLimits& limits = limits_[xid];
    SIZE least = now, most = now;
    auto take = [&](const SIZE& other) {
      least = SIZE{std::min(least.cx, other.cx), std::min(least.cy, other.cy)};
      most = SIZE{std::max(most.cx, other.cx), std::max(most.cy, other.cy)};
    };
    if (limits.asking) {
      take(limits.fixed);
      for (const SIZE& other : limits.asked) take(other);
    } else {
      limits.fixed = now;
    }
    XSizeHints size{};
    size.flags = PPosition | PMinSize | PMaxSize;
    size.x = r.left;
    size.y = r.top;
    size.min_width = static_cast<int>(least.cx);
    size.min_height = static_cast<int>(least.cy);
    size.max_width = static_cast<int>(most.cx);
    size.max_height = static_cast<int>(most.cy);
    XSetWMNormalHints(d, xid, &size);
  }

  // The machine the program runs on: _NET_WM_PID means a process there.
  static void SetClientMachine(Display* d, ::Window xid) {
    char host[256] = {};
    if (gethostname(host, sizeof(host) - 1) != 0 || !host[0]) return;
    char* list[] = {host};
    XTextProperty machine{};
    if (!XStringListToTextProperty(list, 1, &machine)) return;
    XSetWMClientMachine(d, xid, &machine);
    XFree(machine.value);
  }

  // Where a window is on the screen, as the server says; false when it is gone.
  bool PlaceOf(Display* d, ::Window xid, int* x, int* y) {
    ::Window child = 0;
    return XTranslateCoordinates(d, xid, RootWindow(d, screen_), 0, 0, x, y, &child);
  }

  // The part of the screen a window may take: the work area a window manager sets on the root
  // (the screen less its panels), else the whole screen. A work area left behind by a manager
  // that has gone is not taken.
  RECT WorkArea(Display* d) {
    RECT area{0, 0, width_, height_};
    if (!WindowManagerRuns(d)) return area;
    const ::Window root = RootWindow(d, screen_);
    long desktop = 0;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, root, currentDesktopAtom_, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
      if (format == 32 && count == 1) desktop = reinterpret_cast<long*>(data)[0];
      XFree(data);
      data = nullptr;
    }
    if (desktop < 0 || desktop > 1024) desktop = 0;
    if (XGetWindowProperty(d, root, workAreaAtom_, desktop * 4, 4, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
      const long* v = reinterpret_cast<long*>(data);
      if (format == 32 && count == 4 && v[2] > 0 && v[3] > 0) {
        const RECT work{static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[0] + v[2]),
                        static_cast<int>(v[1] + v[3])};
        if (work.left >= 0 && work.top >= 0 && work.right <= width_ && work.bottom <= height_) area = work;
      }
      XFree(data);
    }
    return area;
  }

  // Where a window of this place and size lies wholly on the work area: moved in as little as
  // it takes, along each side it fits; along a side it does not fit, its start (the caption's
  // side) at the area's start.
  RECT OnScreen(Display* d, const RECT& r) {
    const RECT area = WorkArea(d);
    auto into = [](int start, int length, int from, int to) {
      if (length > to - from) return from;
      return std::max(from, std::min(start, to - length));
    };
    const int w = r.right - r.left, h = r.bottom - r.top;
    const int x = into(r.left, w, area.left, area.right), y = into(r.top, h, area.top, area.bottom);
    return RECT{x, y, x + w, y + h};
  }

  void PutPixels(Display* d, HWND hwnd, const std::shared_ptr<PixelBuffer>& surface, RECT r) {
    ::Window xid = Xid(hwnd);
    if (!xid || !surface) return;
    std::vector<uint32_t>& block = putBlock_;
    int w, h;
    {
      std::lock_guard<std::mutex> lock(surface->mutex);
      r.left = std::max(0, static_cast<int>(r.left));
      r.top = std::max(0, static_cast<int>(r.top));
      r.right = std::min(surface->width, static_cast<int>(r.right));
      r.bottom = std::min(surface->height, static_cast<int>(r.bottom));
      w = r.right - r.left;
      h = r.bottom - r.top;
      if (w <= 0 || h <= 0) return;
      block.resize(static_cast<size_t>(w) * h);
      for (int y = 0; y < h; ++y) {
        std::memcpy(&block[static_cast<size_t>(y) * w], &surface->pixels[static_cast<size_t>(r.top + y) * surface->width + r.left],
                    static_cast<size_t>(w) * 4);
      }
    }
    const bool argb = argb_.count(xid) != 0;
    XImage* image = XCreateImage(d, argb ? argbVisual_ : DefaultVisual(d, screen_),
                                 argb ? 32u : static_cast<unsigned>(DefaultDepth(d, screen_)), ZPixmap, 0,
                                 reinterpret_cast<char*>(block.data()), static_cast<unsigned>(w), static_cast<unsigned>(h), 32, w * 4);
    if (!image) return;
    XPutImage(d, xid, argb ? argbGc_ : gc_, image, 0, 0, r.left, r.top, static_cast<unsigned>(w), static_cast<unsigned>(h));
    image->data = nullptr;  // the block is ours
    XDestroyImage(image);
  }

  void FindArgbVisual(Display* d) {
    XVisualInfo info;
    if (!XMatchVisualInfo(d, screen_, 32, TrueColor, &info)) return;
    argbVisual_ = info.visual;
    argbColormap_ = XCreateColormap(d, RootWindow(d, screen_), argbVisual_, AllocNone);
  }

  // A layered window: on the ARGB visual when there is one, outside the window manager's
  // care (no frame, exact position) and taking no input of its own. One with an owner (a
  // dialog's shadow) follows it on the screen (see Follow).
  void CreateLayered(Display* d, HWND hwnd, RECT r, HWND owner) {
    XSetWindowAttributes attrs;
    attrs.override_redirect = True;
    attrs.background_pixel = 0;
    attrs.border_pixel = 0;
    attrs.event_mask = ExposureMask | StructureNotifyMask;
    unsigned long mask = CWOverrideRedirect | CWBackPixel | CWBorderPixel | CWEventMask;
    int depth = CopyFromParent;
    Visual* visual = CopyFromParent;
    if (argbVisual_) {
      attrs.colormap = argbColormap_;
      mask |= CWColormap;
      depth = 32;
      visual = argbVisual_;
    }
    const ::Window xid = XCreateWindow(d, RootWindow(d, screen_), r.left, r.top, std::max(1, static_cast<int>(r.right - r.left)),
                                     std::max(1, static_cast<int>(r.bottom - r.top)), 0, depth, InputOutput, visual, mask, &attrs);
    if (argbVisual_) {
      argb_.insert(xid);
      if (!argbGc_) argbGc_ = XCreateGC(d, xid, 0, nullptr);
    }
    SetClass(d, xid);
    // Clicks go through to what lies below: an empty input shape.
    int event = 0, error = 0;
    if (XShapeQueryExtension(d, &event, &error)) {
      XShapeCombineRectangles(d, xid, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    }
    ids_[hwnd] = xid;
    handles_[xid] = hwnd;
    NoteNative(hwnd, xid);
    if (owner) {
      // The window manager restacks and hides the frames of the windows it manages, never
      // telling of it: the root's notices of its children say so.
      if (followers_.empty()) XSelectInput(d, RootWindow(d, screen_), SubstructureNotifyMask);
      followers_[xid] = Follower{owner};
      // The program draws the owner's shadow: a compositing window manager that shadows the
      // windows it shows (metacity) leaves it to a window whose client draws its own frame.
      if (const ::Window ownerXid = Xid(owner)) {
        const long none[4] = {0, 0, 0, 0};
        XChangeProperty(d, ownerXid, XInternAtom(d, "_GTK_FRAME_EXTENTS", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(none), 4);
      }
    }
  }

  // The child of the root that holds a window: the window manager's frame around it, or the
  // window itself where nobody framed it. 0 when it is gone.
  ::Window TopLevelOf(Display* d, ::Window xid) {
    for (int depth = 0; xid && depth < 16; ++depth) {
      ::Window root = 0, parent = 0, *children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(d, xid, &root, &parent, &children, &count)) return 0;
      if (children) XFree(children);
      if (parent == root) return xid;
      xid = parent;
    }
    return 0;
  }

  // Whether a child of the root lies directly below another.
  bool RightBelow(Display* d, ::Window xid, ::Window above) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    bool below = false;
    if (XQueryTree(d, RootWindow(d, screen_), &root, &parent, &children, &count)) {
      for (unsigned i = 1; i < count; ++i) {
        if (children[i] == above) below = children[i - 1] == xid;
      }
    }
    if (children) XFree(children);
    return below;
  }

  // A window that follows its owner (a dialog's shadow, which an owned window is on Windows):
  // seen only while the layer shows it and the server shows the owner, directly below the
  // owner's top-level window. That window is the window manager's frame, which the manager
  // stacks, hides for another workspace or an iconified window, and shows again without a word
  // to a window it does not manage: the shadow is put back after each such change.
  void Follow(Display* d, ::Window xid, Follower& follower) {
    const ::Window owner = Xid(follower.owner);
    ::Window top = 0;
    XWindowAttributes attributes{};
    if (follower.shown && owner && XGetWindowAttributes(d, owner, &attributes) && attributes.map_state == IsViewable) {
      top = TopLevelOf(d, owner);
    }
    if (!top) {
      if (follower.mapped) XUnmapWindow(d, xid);
      follower.mapped = false;
      return;
    }
    // Put in its place before it is seen there.
    if (!RightBelow(d, xid, top)) {
      XWindowChanges changes;
      changes.sibling = top;
      changes.stack_mode = Below;
      XConfigureWindow(d, xid, CWSibling | CWStackMode, &changes);
    }
    if (!follower.mapped) XMapWindow(d, xid);
    follower.mapped = true;
  }

  void FollowAll(Display* d) {
    followersStale_ = false;
    for (auto& [xid, follower] : followers_) Follow(d, xid, follower);
  }

  // A notice of the root's about its children: a window's stacking, frame or map state may have
  // changed, the followers' own too (a window manager may restack them with its own windows).
  void OnRootChild(const XEvent& e) {
    switch (e.type) {
      case ConfigureNotify:
      case MapNotify:
      case UnmapNotify:
      case ReparentNotify:
      case CirculateNotify:
      case DestroyNotify:
        followersStale_ = true;
        break;
      default:
        break;
    }
  }

  void OnExpose(Display* d, const XExposeEvent& e) {
    auto it = handles_.find(e.window);
    if (it == handles_.end()) return;
    auto window = Find(it->second);
    if (window) PutPixels(d, it->second, window->surface, RECT{e.x, e.y, e.x + e.width, e.y + e.height});
  }

  // The keypad's keys with NumLock off are the main block's; with it on they are digits,
  // which the layout types.
  static WPARAM KeyOf(KeySym sym) {
    switch (sym) {
      case XK_Escape: return VK_ESCAPE;
      case XK_Return: case XK_KP_Enter: return VK_RETURN;
      case XK_BackSpace: return VK_BACK;
      case XK_Tab: case XK_ISO_Left_Tab: return VK_TAB;  // Shift+Tab is the latter
      case XK_space: case XK_KP_Space: return VK_SPACE;
      case XK_Delete: case XK_KP_Delete: return VK_DELETE;
      case XK_Insert: case XK_KP_Insert: return VK_INSERT;
      case XK_Left: case XK_KP_Left: return VK_LEFT;
      case XK_Right: case XK_KP_Right: return VK_RIGHT;
      case XK_Up: case XK_KP_Up: return VK_UP;
      case XK_Down: case XK_KP_Down: return VK_DOWN;
      case XK_Home: case XK_KP_Home: return VK_HOME;
      case XK_End: case XK_KP_End: return VK_END;
      case XK_Prior: case XK_KP_Prior: return VK_PRIOR;
      case XK_Next: case XK_KP_Next: return VK_NEXT;
      default: return 0;
    }
  }

  // Where a pointer event falls in its window, as the server reports it, and on the screen.
  template <typename PointerEvent>
  static POINT PointOf(const PointerEvent& e) {
    return POINT{e.x, e.y};
  }
  template <typename PointerEvent>
  static POINT RootPointOf(const PointerEvent& e) {
    return POINT{e.x_root, e.y_root};
  }

  static UINT KeyModifiers(unsigned state) {
    return ((state & ShiftMask) ? MOD_SHIFT : 0) | ((state & ControlMask) ? MOD_CONTROL : 0);
  }
  static WPARAM MouseModifiers(unsigned state) {
    return ((state & ShiftMask) ? MK_SHIFT : 0) | ((state & ControlMask) ? MK_CONTROL : 0);
  }

  // X reports single presses: a second press close to the first in time and place, in the
  // same window, is a double-click too (after its own press, so windows that only count
  // presses still see two). A third press starts over.
  bool IsDoubleClick(const XButtonEvent& press) {
    constexpr Time kDoubleClickMs = 500;
    constexpr int kDoubleClickDistance = 4;
    const bool twice = lastPress_.window == press.window && press.time - lastPress_.time <= kDoubleClickMs &&
                       std::abs(press.x_root - lastPress_.x_root) <= kDoubleClickDistance &&
                       std::abs(press.y_root - lastPress_.y_root) <= kDoubleClickDistance;
    lastPress_ = press;
    if (twice) lastPress_.window = 0;
    return twice;
  }

  // The display's keys came to a window or left it: the layer's focus follows (the caret and
  // the focus frame go and come back). A window disabled by a modal loop that gets X's focus
  // hands it to its box, as Windows activates a disabled owner's last popup.
  void OnWindowKeyboard(Display* d, HWND hwnd, bool in, bool focusCame) {
    if (in && !IsWindowEnabled(hwnd)) {
      if (const ::Window box = focusCame ? Xid(EnabledPopupOf(hwnd)) : 0) {
        XRaiseWindow(d, box);
        XSetInputFocus(d, box, RevertToParent, CurrentTime);
      }
      return;
    }
    NoteDisplayFocus(hwnd, in);
  }

  // After an event that may have changed where the keys go (before: the window's state until
  // then): the input method and the layer learn of a change, and of X's focus coming to the
  // window, also when it had the keys through the pointer already.
  void KeyboardChanged(Display* d, HWND hwnd, ::Window xid, const Keyboard& before) {
    const Keyboard& state = keyboard_[xid];
    const bool changed = state.Has() != before.Has();
    const bool focusCame = state.focus && !before.focus;
    if (changed) {
      inputMethod_.Focus(xid, state.Has());
      // Keys let go of while another client had the keyboard sent no release here.
      if (state.Has()) {
        ForgetKeysLetGo(d);
        everHadKeyboard_ = true;
      }
    }
    if (changed || focusCame) OnWindowKeyboard(d, hwnd, state.Has(), focusCame);
  }

  // X's focus moved: to or from the window itself, or, for the keys that follow the pointer,
  // between an ancestor (the root) and a window below it that holds the pointer.
  void OnFocusChange(Display* d, HWND hwnd, const XFocusChangeEvent& e) {
    const bool in = e.type == FocusIn;
    if (e.detail == NotifyInferior) return;
    if (e.mode == NotifyGrab || e.mode == NotifyUngrab) {
      // Another client's keyboard grab (a window manager's switcher) coming and going takes the
      // keys from the input method for its time, not the focus from the window; keys let go of
      // meanwhile sent no release here.
      if (e.detail != NotifyPointer) {
        inputMethod_.Focus(e.window, in);
        if (in) ForgetKeysLetGo(d);
      }
      return;
    }
    Keyboard& state = keyboard_[e.window];
    const Keyboard before = state;
    switch (e.detail) {
      case NotifyAncestor:
      case NotifyVirtual:
        // Between the window and an ancestor, with the pointer in the window: X sends no
        // pointer event then, but the keys followed the pointer into the window before the
        // focus came and do again once it has gone to the ancestor.
        state.focus = in;
        state.pointerFocus = !in && state.pointerIn && !WindowManagerRuns(d);
        break;
      case NotifyNonlinear:
      case NotifyNonlinearVirtual:
        state.focus = in;
        if (in) state.pointerFocus = false;
        break;
      case NotifyPointer:
        // Under a window manager the focus rests on the root only for moments between the
        // manager's own moves: the keys' place is the manager's to give.
        state.pointerFocus = in && !WindowManagerRuns(d);
        break;
      default:  // PointerRoot or None: the root's, not the window's
        break;
    }
    KeyboardChanged(d, hwnd, e.window, before);
  }

  // The pointer came into the window or left it: with X's focus on the root (or PointerRoot)
  // the keys go with it (the event says so: the window lies below the focus).
  void OnCrossing(Display* d, HWND hwnd, const XCrossingEvent& e) {
    if (e.detail == NotifyInferior) return;
    Keyboard& state = keyboard_[e.window];
    const Keyboard before = state;
    const bool enter = e.type == EnterNotify;
    state.pointerIn = enter;
    if (!state.focus) state.pointerFocus = enter && e.focus && !WindowManagerRuns(d);
    KeyboardChanged(d, hwnd, e.window, before);
  }

  // A window that comes up takes the keyboard only where the user is in the program. Under a
  // window manager the manager decides, by the window's user time, as for any program's
  // window; without one the layer gives it the keyboard while the program starts (none of its
  // windows has had the keyboard yet), and later when one of its windows has it or no program
  // has it (a window of its own that had it went away). A box that comes after the user went
  // to another program leaves the keyboard there, and the focus placed in it before it showed
  // waits (no caret, no frame) until the keyboard comes.
  // Without a window manager the question and the act are one: the server is held between
  // them, so that a program that takes the keyboard after the answer is not overruled by a
  // focus change that the server would take as later.
  void FocusOnMap(Display* d, HWND hwnd, ::Window xid) {
    if (WindowManagerRuns(d)) {
      if (KeysGoToAnotherProgram(d)) NoteDisplayFocus(hwnd, false);
      return;
    }
    XGrabServer(d);
    const bool take = !everHadKeyboard_ || !KeysGoToAnotherProgram(d);
    if (take) XSetInputFocus(d, xid, RevertToParent, CurrentTime);
    XUngrabServer(d);
    XFlush(d);
    if (!take) NoteDisplayFocus(hwnd, false);
  }

  // Whether the display's keys go to another program's window: X's focus is on it, or on the
  // root (or PointerRoot) with the pointer in it. Asked of the server: the events that say
  // where the keys go may still be on their way.
  bool KeysGoToAnotherProgram(Display* d) {
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    const ::Window root = RootWindow(d, screen_);
    if (focus == PointerRoot || focus == root) {
      ::Window rootReturn = 0, child = 0;
      int rootX = 0, rootY = 0, x = 0, y = 0;
      unsigned mask = 0;
      if (!XQueryPointer(d, root, &rootReturn, &child, &rootX, &rootY, &x, &y, &mask)) return false;
      focus = child;
    }
    return focus != None && !handles_.count(focus);
  }

  // Without a window manager nobody gives a clicked window the keyboard: a press does, as a
  // click activates a window on Windows (a disabled one's box takes it). Whether the window
  // had X's focus is judged as at the press, by the focus events read before it: the server's
  // answer now may tell of another program that the user went to after the press (a loaded
  // machine reads the press late), and the focus taken back from it with the press's time
  // would win whenever that program's change has the same time (to the millisecond, or the
  // server's own time when it gave none), as a click and a focus change quickly after it have.
  void TakeFocusOnPress(Display* d, HWND hwnd, const XButtonEvent& press) {
    if (GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & (WS_EX_LAYERED | WS_EX_TRANSPARENT)) return;
    if (WindowManagerRuns(d)) return;
    const HWND to = IsWindowEnabled(hwnd) ? hwnd : EnabledPopupOf(hwnd);
    const ::Window xid = Xid(to);
    if (!xid) return;
    if (auto it = keyboard_.find(xid); it != keyboard_.end() && it->second.focus) return;
    if (to != hwnd) XRaiseWindow(d, xid);
    XSetInputFocus(d, xid, RevertToParent, press.time);
  }

  void ForgetKeysLetGo(Display* d) {
    char keys[32];
    XQueryKeymap(d, keys);
    for (auto it = keysDown_.begin(); it != keysDown_.end();) {
      const bool down = keys[*it / 8] & (1 << (*it % 8));
      it = down ? std::next(it) : keysDown_.erase(it);
    }
  }

  void Event(Display* d, XEvent& e) {
    if (e.type == Expose) return OnExpose(d, e.xexpose);
    if (e.type == SelectionNotify && e.xselection.requestor == clipboardWindow_) return OnSelectionNotify(d, e.xselection);
    if (e.type == SelectionRequest) return OnSelectionRequest(d, e.xselectionrequest);
    if (e.type == SelectionClear) return OnSelectionClear(e.xselectionclear);
    if (e.type == MappingNotify) {
      XRefreshKeyboardMapping(&e.xmapping);
      return;
    }
    if (e.type == KeyPress) lastInputTime_ = e.xkey.time;
    if (e.type == ButtonPress || e.type == ButtonRelease) lastInputTime_ = e.xbutton.time;
    if (e.xany.window == RootWindow(d, screen_)) return OnRootChild(e);
    auto it = handles_.find(e.xany.window);
    if (it == handles_.end()) return;
    const HWND hwnd = it->second;
    if (e.type == KeyPress) SetUserTime(d, e.xkey.window, e.xkey.time);
    if (e.type == ButtonPress) SetUserTime(d, e.xbutton.window, e.xbutton.time);
    switch (e.type) {
      case ButtonPress:
      case ButtonRelease:
        // A click takes the keyboard; the wheel's notches do not.
        if (e.type == ButtonPress && e.xbutton.button <= Button3) TakeFocusOnPress(d, hwnd, e.xbutton);
        // A notch of the wheel comes as a click of button 4 (away from the user) or 5.
        if ((e.xbutton.button == Button4 || e.xbutton.button == Button5) && e.type == ButtonPress) {
          const int turn = e.xbutton.button == Button4 ? WHEEL_DELTA : -WHEEL_DELTA;
          const int keys = (e.xbutton.state & Button1Mask) ? static_cast<int>(MK_LBUTTON) : 0;
          RouteMouse(hwnd, WM_MOUSEWHEEL, PointOf(e.xbutton), RootPointOf(e.xbutton), MAKEWPARAM(keys, turn));
        }
        if (e.xbutton.button == Button1) {
          const WPARAM held = MouseModifiers(e.xbutton.state);
          RouteMouse(hwnd, e.type == ButtonPress ? WM_LBUTTONDOWN : WM_LBUTTONUP, PointOf(e.xbutton), RootPointOf(e.xbutton),
                     (e.type == ButtonPress ? MK_LBUTTON : 0) | held);
          if (e.type == ButtonPress && IsDoubleClick(e.xbutton)) {
            RouteMouse(hwnd, WM_LBUTTONDBLCLK, PointOf(e.xbutton), RootPointOf(e.xbutton), MK_LBUTTON | held);
          }
        }
        break;
      case MotionNotify:
        RouteMouse(hwnd, WM_MOUSEMOVE, PointOf(e.xmotion), RootPointOf(e.xmotion),
                   ((e.xmotion.state & Button1Mask) ? MK_LBUTTON : 0) | MouseModifiers(e.xmotion.state));
        break;
      case EnterNotify:
        OnCrossing(d, hwnd, e.xcrossing);
        break;
      case LeaveNotify:
        // Any leave but into a child (ours have none), a grab's or its end's too: the pointer
        // is no longer over the window. The router keeps it for a press that holds it.
        if (e.xcrossing.detail != NotifyInferior) RouteLeave(hwnd);
        OnCrossing(d, hwnd, e.xcrossing);
        break;
      case KeyPress: {
        const X11InputMethod::Key key = inputMethod_.Lookup(&e.xkey);
        const WPARAM vk = KeyOf(key.sym);
        // A key that is down already is the keyboard repeating it.
        const bool repeat = !keysDown_.insert(e.xkey.keycode).second;
        std::wstring chars;
        if (vk == VK_BACK) {
          chars = L"\b";
        } else if (vk == VK_SPACE) {
          // Space is a key of its own (it presses buttons) and types a space.
          if (!(e.xkey.state & ControlMask)) chars = L" ";
        } else if (!vk && (e.xkey.state & ControlMask)) {
          // Ctrl with a letter is its control character (Ctrl+V is 0x16), never the letter;
          // the letter is the key's place, so that shortcuts work under any layout.
          if (const char letter = keyPlaces_.LetterOf(d, e.xkey, key.sym)) chars = static_cast<wchar_t>(letter & 0x1F);
        } else if (!vk) {
          // What the layout or the input method typed; the control characters some keys
          // also give are theirs to send as keys.
          for (wchar_t c : key.text) {
            if (c >= 0x20 && c != 0x7F) chars += c;
          }
        }
        // An input method may commit several characters at once: one WM_CHAR each.
        const UINT held = KeyModifiers(e.xkey.state);
        RouteKey(hwnd, vk, chars.empty() ? 0 : chars[0], held, repeat);
        for (size_t i = 1; i < chars.size(); ++i) RouteKey(hwnd, 0, chars[i], held, repeat);
        break;
      }
      case KeyRelease:
        // Without detectable auto-repeat the server repeats a held key as a release and a
        // press of the same time: the key stays down, and that press is a repeat.
        if (XEventsQueued(d, QueuedAfterReading)) {
          XEvent next;
          XPeekEvent(d, &next);
          if (next.type == KeyPress && next.xkey.time == e.xkey.time && next.xkey.keycode == e.xkey.keycode) break;
        }
        keysDown_.erase(e.xkey.keycode);
        RouteKeyUp(hwnd, KeyOf(inputMethod_.SymOf(&e.xkey)), KeyModifiers(e.xkey.state));
        break;
      case FocusIn:
      case FocusOut:
        OnFocusChange(d, hwnd, e.xfocus);
        break;
      case ClientMessage:
        if (static_cast<Atom>(e.xclient.data.l[0]) == deleteAtom_) NoteCloseRequested(hwnd);
        break;
      case MapNotify:
        // A window that takes no input (a shadow) leaves the keyboard where it is.
        if (!(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & (WS_EX_LAYERED | WS_EX_TRANSPARENT))) FocusOnMap(d, hwnd, e.xmap.window);
        followersStale_ = true;
        break;
      case UnmapNotify:
        // The window manager hid the window (iconified, or on another workspace), or the layer did.
        followersStale_ = true;
        break;
      case ConfigureNotify: {
        // A window manager's synthetic notice gives the place on the screen. A real one is
        // relative to the parent, which is the manager's frame once it has taken the window in
        // (ICCCM 4.1.5; a manager that moves and resizes at once sends only that): the server
        // says where that is.
        int x = e.xconfigure.x, y = e.xconfigure.y;
        if (e.xconfigure.send_event || PlaceOf(d, e.xconfigure.window, &x, &y)) NoteMovedByBackend(hwnd, x, y);
        // The manager's answer to a change of size, or a size it gave the window by itself: the
        // limits hold the window to the size it has.
        if (auto it = limits_.find(e.xconfigure.window); it != limits_.end()) {
          SizeLimits& limits = it->second;
          const SIZE size{e.xconfigure.width, e.xconfigure.height};
          bool answered = !limits.asking && !Same(size, limits.fixed);
          if (limits.asking && static_cast<long>(e.xconfigure.serial - limits.serial) >= 0) {
            // Sent once the server had taken the latest request, real or the manager's
            // synthetic one: the size asked for, or one the manager chose instead (metacity
            // gives a window taller than the screen the screen's height). The size before, or
            // one asked for earlier, may still be the answer to an earlier request (openbox
            // answers a move it was asked for as the window was shown late); if the manager
            // kept it, the wait for the answer ends it (see SettleUnanswered).
            const bool known = Same(size, limits.fixed) ||
                               std::any_of(limits.asked.begin(), limits.asked.end(),
                                           [&](const SIZE& asked) { return Same(asked, size); });
            answered = Same(size, limits.asked.back()) || !known;
          }
          if (answered) {
            limits.asking = false;
            limits.asked.clear();
            SetSizeHints(d, e.xconfigure.window, RECT{x, y, x + size.cx, y + size.cy});
          }
        }
        break;
      }
      case ReparentNotify: {
        // Taken into a window manager's frame, or given back: its place may have changed.
        int x = 0, y = 0;
        if (PlaceOf(d, e.xreparent.window, &x, &y)) NoteMovedByBackend(hwnd, x, y);
        followersStale_ = true;
        break;
      }
      default:
        break;
    }
  }

  // Limits still widened for a change of size that the manager has not answered in time hold the
  // window to the size the server says it has.
  void SettleUnanswered(Display* d) {
    const auto now = std::chrono::steady_clock::now();
    for (auto& [xid, limits] : limits_) {
      if (!limits.asking || now - limits.since < kSizeAnswerWait) continue;
      limits.asking = false;
      limits.asked.clear();
      ::Window root = 0;
      int x = 0, y = 0;
      unsigned width = 0, height = 0, border = 0, depth = 0;
      if (!XGetGeometry(d, xid, &root, &x, &y, &width, &height, &border, &depth) || !PlaceOf(d, xid, &x, &y)) continue;
      SetSizeHints(d, xid, RECT{x, y, x + static_cast<int>(width), y + static_cast<int>(height)});
    }
  }

  // Serves the display, opened by the thread that made the backend and handed over here.
  void Run(Display* d, std::promise<bool>* opened) {
    XSetErrorHandler(IgnoreXErrors);
    ServeDisplay(d);
    XSetIOErrorExitHandler(d, OnConnectionLost, this);
    displayName_ = DisplayString(d);
    screen_ = DefaultScreen(d);
    width_ = DisplayWidth(d, screen_);
    height_ = DisplayHeight(d, screen_);
    gc_ = DefaultGC(d, screen_);
    deleteAtom_ = XInternAtom(d, "WM_DELETE_WINDOW", False);
    motifAtom_ = XInternAtom(d, "_MOTIF_WM_HINTS", False);
    nameAtom_ = XInternAtom(d, "_NET_WM_NAME", False);
    utf8Atom_ = XInternAtom(d, "UTF8_STRING", False);
    iconAtom_ = XInternAtom(d, "_NET_WM_ICON", False);
    pidAtom_ = XInternAtom(d, "_NET_WM_PID", False);
    clipboardAtom_ = XInternAtom(d, "CLIPBOARD", False);
    clipboardProperty_ = XInternAtom(d, "LUMENIX_CLIPBOARD", False);
    targetsAtom_ = XInternAtom(d, "TARGETS", False);
    typeAtom_ = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
    normalAtom_ = XInternAtom(d, "_NET_WM_WINDOW_TYPE_NORMAL", False);
    dialogAtom_ = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    stateAtom_ = XInternAtom(d, "_NET_WM_STATE", False);
    modalAtom_ = XInternAtom(d, "_NET_WM_STATE_MODAL", False);
    skipTaskbarAtom_ = XInternAtom(d, "_NET_WM_STATE_SKIP_TASKBAR", False);
    userTimeAtom_ = XInternAtom(d, "_NET_WM_USER_TIME", False);
    wmSelectionAtom_ = XInternAtom(d, ("WM_S" + std::to_string(screen_)).c_str(), False);
    workAreaAtom_ = XInternAtom(d, "_NET_WORKAREA", False);
    currentDesktopAtom_ = XInternAtom(d, "_NET_CURRENT_DESKTOP", False);
    clipboardWindow_ = XCreateSimpleWindow(d, RootWindow(d, screen_), 0, 0, 1, 1, 0, 0, 0);
    FindArgbVisual(d);
    // A held key repeats as presses alone, and its one release comes when it is let go.
    Bool detectable = False;
    XkbSetDetectableAutoRepeat(d, True, &detectable);
    inputMethod_.Open(d);
    opened->set_value(true);
    while (!stop_) {
      std::deque<std::function<void(Display*)>> calls;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        calls.swap(calls_);
      }
      for (auto& call : calls) {
        if (lost_) break;
        call(d);
      }
      while (!stop_ && !lost_ && XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        // The input method sees every event first; what it takes is its own.
        if (inputMethod_.Filter(&e)) {
          if (e.type == KeyRelease) keysDown_.erase(e.xkey.keycode);
          continue;
        }
        Event(d, e);
      }
      if (lost_) break;
      // Once for all the notices read: a drag of a window brings many.
      if (followersStale_) FollowAll(d);
      inputMethod_.Settle();
      SettleUnanswered(d);
      XFlush(d);
      if (stop_ || lost_) break;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!calls_.empty()) continue;
      }
      pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wake_, POLLIN, 0}};
      poll(fds, 2, 200);
      uint64_t count;
      if (read(wake_, &count, sizeof(count)) < 0) {
        // Nothing was signalled.
      }
    }
    if (lost_) return LetGoOfLostDisplay();
    AnswerClipboard(false, {});
    // The text goes with the layer: the selection is handed back before the window goes.
    if (clipboardOwned_ && XGetSelectionOwner(d, clipboardAtom_) == clipboardWindow_) {
      XSetSelectionOwner(d, clipboardAtom_, None, lastInputTime_);
    }
    XDestroyWindow(d, clipboardWindow_);
    inputMethod_.Close();
    if (argbGc_) XFreeGC(d, argbGc_);
    {
      DisplayLoss& loss = TheDisplayLoss();
      std::lock_guard<std::mutex> lock(loss.mutex);
      loss.served.erase(d);
    }
    XCloseDisplay(d);
  }

  std::thread thread_;
  std::mutex mutex_;
  std::deque<std::function<void(Display*)>> calls_;
  int wake_ = -1;
  bool stop_ = false;
  bool lost_ = false;  // libX11 met the display's loss (X thread)
  bool gone_ = false;  // the X thread let go of the lost display (under mutex_)
  std::string displayName_;
  int screen_ = 0;
  int width_ = 0;
  int height_ = 0;
  GC gc_ = nullptr;
  Atom deleteAtom_ = 0, motifAtom_ = 0, nameAtom_ = 0, utf8Atom_ = 0, iconAtom_ = 0, pidAtom_ = 0;
  // EWMH window types and states, and ICCCM's selection that a window manager owns.
  Atom typeAtom_ = 0, normalAtom_ = 0, dialogAtom_ = 0, stateAtom_ = 0, modalAtom_ = 0, skipTaskbarAtom_ = 0;
  Atom wmSelectionAtom_ = 0;
  Atom userTimeAtom_ = 0;
  Atom workAreaAtom_ = 0, currentDesktopAtom_ = 0;
  // Where the keys go for each top-level window, and whether any had them yet: until then the
  // program is starting, and a window that comes up takes the keyboard (X thread).
  std::map<::Window, Keyboard> keyboard_;
  bool everHadKeyboard_ = false;
  std::map<HWND, ::Window> ids_;
  std::map<::Window, HWND> handles_;
  std::map<HWND, RECT> pending_;  // under mutex_
  Visual* argbVisual_ = nullptr;
  Colormap argbColormap_ = 0;
  GC argbGc_ = nullptr;
  std::set<::Window> argb_;  // windows on the ARGB visual
  // The layered windows that follow their owner (see Follow), and whether a notice since they
  // were last put in place may have changed their owners' frames (X thread).
  std::map<::Window, Follower> followers_;
  bool followersStale_ = false;
  // The size limits of each managed window: the size they hold it to; while changes of size wait
  // for the manager's answer, the sizes asked for since (the latest last), the serial of the
  // latest request and when it went; and the size the layer last gave the window (X thread).
  struct SizeLimits {
    SIZE fixed{0, 0};
    bool asking = false;
    std::vector<SIZE> asked;
    unsigned long serial = 0;
    std::chrono::steady_clock::time_point since{};
    SIZE laid{0, 0};
  };
  static bool Same(const SIZE& a, const SIZE& b) { return a.cx == b.cx && a.cy == b.cy; }
  std::map<::Window, SizeLimits> limits_;
  std::vector<uint32_t> putBlock_;  // the X thread's staging rows for XPutImage, kept across frames
  // The clipboard's readers waiting for the owner's answer, and when it was asked (X thread).
  Atom clipboardAtom_ = 0, clipboardProperty_ = 0;
  ::Window clipboardWindow_ = 0;
  std::vector<std::shared_ptr<ClipboardRequest>> clipboardReaders_;
  std::chrono::steady_clock::time_point clipboardAsked_{};
  // The text the layer hands out while it owns the CLIPBOARD, and the server time of the last
  // key or button event, which stamps taking the selection (CurrentTime when none had one).
  Atom targetsAtom_ = 0;
  std::string clipboardText_;
  bool clipboardOwned_ = false;
  std::atomic<Time> lastInputTime_{CurrentTime};  // written by the X thread, read by any
  XButtonEvent lastPress_{};        // the X thread's last left press, for double-clicks
  std::set<unsigned> keysDown_;     // keycodes pressed and not yet released (X thread)
  X11InputMethod inputMethod_;      // text from keys (X thread)
  X11KeyPlaces keyPlaces_;          // Ctrl shortcuts by the key's place (X thread)
};

}  // namespace

}  // namespace platform::detail

namespace platform {

void WatchDisplayLoss(std::function<void(const std::string& display)> onLost) {
  detail::DisplayLoss& loss = detail::TheDisplayLoss();
  std::string name;
  {
    std::lock_guard<std::mutex> lock(loss.mutex);
    loss.onLost = onLost;
    if (!loss.lost) return;
    name = loss.name;
  }
  if (onLost) onLost(name);
}

}  // namespace platform

namespace platform::detail {

std::unique_ptr<Backend> MakeX11Backend(bool* silent) {
  if (silent) *silent = false;
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return nullptr;
  X11InputMethod::ChooseLocale();
  auto backend = std::make_unique<X11Backend>();
  if (!backend->Open(silent)) return nullptr;
  return backend;
}

}  // namespace platform::detail
