#include "platform/gui/input_method_x11.h"

#include <X11/Xutil.h>
#include <xkbcommon/xkbcommon.h>

#include <clocale>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/codepage.h"

namespace platform::detail {

// Xlib reads the C library's character type to pick its converters, its Compose table and
// how it speaks to an input method server. The program sets no locale of its own, so it is
// taken from the environment here; the other categories stay as they are. A locale the
// environment names that this machine lacks, one Xlib cannot work in, and the plain C locale
// (which holds no text beyond ASCII) give way to C.UTF-8. A locale the program chose itself
// beforehand is kept.
void X11InputMethod::ChooseLocale() {
  // Each opening of the layer looks again, so that a locale the program has chosen or reset
  // since the last one counts.
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  const char* now = std::setlocale(LC_CTYPE, nullptr);
  const bool unchosen = !now || std::strcmp(now, "C") == 0 || std::strcmp(now, "POSIX") == 0;
  if (unchosen) {
    const char* chosen = std::setlocale(LC_CTYPE, "");
    if (!chosen || std::strcmp(chosen, "C") == 0 || std::strcmp(chosen, "POSIX") == 0) {
      std::setlocale(LC_CTYPE, "C.UTF-8");
    }
  }
  if (!XSupportsLocale()) std::setlocale(LC_CTYPE, "C.UTF-8");
  // XMODIFIERS names the input method server, if any.
  XSetLocaleModifiers("");
}

void X11InputMethod::Open(Display* d) {
  display_ = d;
  // Told when a server (the one XMODIFIERS names, or any) starts, also after one has gone.
  waiting_ = XRegisterIMInstantiateCallback(d, nullptr, nullptr, nullptr, &X11InputMethod::Instantiated,
                                            reinterpret_cast<XPointer>(this));
  OpenMethod();
  came_ = gone_ = false;  // a server there now is the one just opened
}

void X11InputMethod::OpenMethod() {
  XSetLocaleModifiers("");
  im_ = XOpenIM(display_, nullptr, nullptr, nullptr);
  // The server XMODIFIERS names is not running, or the locale has no Compose table: Xlib's
  // own input method still gives every layout and its dead keys.
  if (!im_ && XSetLocaleModifiers("@im=none")) im_ = XOpenIM(display_, nullptr, nullptr, nullptr);
  // Later openings and the instantiate callback look for the server again.
  XSetLocaleModifiers("");
  if (!im_) return;
  style_ = 0;
  XIMStyles* styles = nullptr;
  if (!XGetIMValues(im_, XNQueryInputStyle, &styles, nullptr) && styles) {
    // The server shows its own preedit and status windows, or none is needed.
    for (const XIMStyle wanted : {XIMPreeditNothing | XIMStatusNothing, XIMPreeditNone | XIMStatusNone}) {
      for (unsigned short i = 0; i < styles->count_styles && !style_; ++i) {
        if (styles->supported_styles[i] == wanted) style_ = wanted;
      }
    }
    XFree(styles);
  }
  if (!style_) {
    XCloseIM(im_);
    im_ = nullptr;
    return;
  }
  XIMCallback destroyed{reinterpret_cast<XPointer>(this), &X11InputMethod::Destroyed};
  XSetIMValues(im_, XNDestroyCallback, &destroyed, nullptr);
  for (const ::Window window : windows_) MakeContext(window);
  if (focused_) Focus(focused_, true);
}

// The input method server went away: its contexts are gone with it, and keys are looked up
// plainly until Settle opens Xlib's own input method.
void X11InputMethod::Destroyed(XIM, XPointer self, XPointer) {
  reinterpret_cast<X11InputMethod*>(self)->NoteServerGone();
}

void X11InputMethod::Instantiated(Display*, XPointer self, XPointer) {
  reinterpret_cast<X11InputMethod*>(self)->NoteServerCame();
}

void X11InputMethod::NoteServerGone() {
  im_ = nullptr;
  contexts_.clear();
  gone_ = true;
}

void X11InputMethod::NoteServerCame() { came_ = true; }

void X11InputMethod::Settle() {
  if (!display_ || (!came_ && !gone_)) return;
  const bool came = came_;
  came_ = gone_ = false;
  if (came && im_) {
    // Whatever served so far (Xlib's own, most likely) gives way to the server.
    for (const auto& [window, context] : contexts_) XDestroyIC(context);
    contexts_.clear();
    XCloseIM(im_);
    im_ = nullptr;
  }
  if (!im_) OpenMethod();
}

void X11InputMethod::Close() {
  if (waiting_ && display_) {
    XUnregisterIMInstantiateCallback(display_, nullptr, nullptr, nullptr, &X11InputMethod::Instantiated,
                                     reinterpret_cast<XPointer>(this));
  }
  waiting_ = false;
  for (const auto& [window, context] : contexts_) XDestroyIC(context);
  contexts_.clear();
  windows_.clear();
  focused_ = 0;
  if (im_) XCloseIM(im_);
  im_ = nullptr;
}

XIC X11InputMethod::Find(::Window window) const {
  auto it = contexts_.find(window);
  return it == contexts_.end() ? nullptr : it->second;
}

void X11InputMethod::Attach(::Window window) {
  windows_.insert(window);
  MakeContext(window);
}

void X11InputMethod::MakeContext(::Window window) {
  if (!im_ || contexts_.count(window)) return;
  XIC context = XCreateIC(im_, XNInputStyle, style_, XNClientWindow, window, XNFocusWindow, window, nullptr);
  if (!context) return;
  // The events the input method needs beside the window's own (a server may want releases).
  long wanted = 0;
  XWindowAttributes attrs;
  if (!XGetICValues(context, XNFilterEvents, &wanted, nullptr) && wanted && XGetWindowAttributes(display_, window, &attrs)) {
    XSelectInput(display_, window, attrs.your_event_mask | wanted);
  }
  contexts_[window] = context;
}

void X11InputMethod::Focus(::Window window, bool in) {
  if (in) {
    focused_ = window;
  } else if (focused_ == window) {
    focused_ = 0;
  }
  XIC context = Find(window);
  if (!context) return;
  if (in) {
    XSetICFocus(context);
  } else {
    XUnsetICFocus(context);
  }
}

void X11InputMethod::Forget(::Window window) {
  windows_.erase(window);
  if (focused_ == window) focused_ = 0;
  auto it = contexts_.find(window);
  if (it == contexts_.end()) return;
  XDestroyIC(it->second);
  contexts_.erase(it);
}

bool X11InputMethod::Filter(XEvent* e) { return XFilterEvent(e, None); }

KeySym X11InputMethod::SymOf(XKeyEvent* e) {
  KeySym sym = NoSymbol;
  char ignored[8];
  XLookupString(e, ignored, sizeof(ignored), &sym, nullptr);
  return sym;
}

X11InputMethod::Key X11InputMethod::Lookup(XKeyEvent* e) {
  Key key;
  XIC context = Find(e->window);
  if (!context) {
    char latin1[8];
    XLookupString(e, latin1, sizeof(latin1), &key.sym, nullptr);
    // The keysym's own character, whatever the layout: Xlib's plain lookup gives Latin-1 only.
    if (const uint32_t c = xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(key.sym))) {
      key.text = std::wstring(1, static_cast<wchar_t>(c));
    }
    return key;
  }
  std::vector<char> bytes(64);
  Status status = 0;
  KeySym sym = NoSymbol;
  int length = Xutf8LookupString(context, e, bytes.data(), static_cast<int>(bytes.size()), &sym, &status);
  if (status == XBufferOverflow) {
    // A long commit: asked again with room for all of it.
    bytes.resize(static_cast<size_t>(length));
    length = Xutf8LookupString(context, e, bytes.data(), static_cast<int>(bytes.size()), &sym, &status);
  }
  if ((status == XLookupChars || status == XLookupBoth) && length > 0) {
    key.text = MultiByteToWide(CP_UTF8, std::string(bytes.data(), static_cast<size_t>(length)));
  }
  if (status == XLookupKeySym || status == XLookupBoth) key.sym = sym;
  return key;
}

}  // namespace platform::detail
