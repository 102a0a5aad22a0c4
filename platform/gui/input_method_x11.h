// Text from key events through the X input method, as every X toolkit takes it: the user's
// layout, its dead keys, Compose and an input method server (XIM) all give text this way.
// Used by the X thread only.
#pragma once

#include <X11/Xlib.h>

#include <map>
#include <set>
#include <string>

namespace platform::detail {

class X11InputMethod {
 public:
  // What a key press gives: its keysym (NoSymbol for text an input method commits) and its
  // text, which may be several characters or none.
  struct Key {
    KeySym sym = NoSymbol;
    std::wstring text;
  };

  // Sets the character type Xlib works in from the environment, before a display opens.
  static void ChooseLocale();

  X11InputMethod() = default;
  ~X11InputMethod() = default;
  X11InputMethod(const X11InputMethod&) = delete;
  X11InputMethod& operator=(const X11InputMethod&) = delete;

  // Opens the input method on the display; without one, keys are looked up plainly. An input
  // method server that starts later is taken up then, and one that goes away gives way to
  // Xlib's own input method; the windows there are keep their contexts through both.
  void Open(Display* d);
  // Lets go of the contexts and the input method, before the display closes.
  void Close();
  // Takes up a server that has come, or falls back from one that has gone, outside Xlib's
  // event handling, where the news comes. The X thread calls it after each batch of events.
  void Settle();
  // The news itself, as Xlib's callbacks bring it.
  void NoteServerCame();
  void NoteServerGone();
  // A window that takes keys gets its input context when it is made (the context then sees
  // every key), follows the keyboard focus, and is forgotten before the window goes.
  void Attach(::Window window);
  void Focus(::Window window, bool in);
  void Forget(::Window window);
  // Whether the input method took the event (a dead key, a key of a sequence, what a server
  // wants to see); such an event is not handled further.
  bool Filter(XEvent* e);
  Key Lookup(XKeyEvent* e);
  // The keysym of a key event, a release's too, without text or the input method.
  static KeySym SymOf(XKeyEvent* e);

 private:
  XIC Find(::Window window) const;
  // Opens an input method (the server the environment names, else Xlib's own) and gives
  // every window its context again.
  void OpenMethod();
  void MakeContext(::Window window);
  static void Destroyed(XIM im, XPointer self, XPointer);
  static void Instantiated(Display* d, XPointer self, XPointer);

  Display* display_ = nullptr;
  XIM im_ = nullptr;
  XIMStyle style_ = 0;
  std::map<::Window, XIC> contexts_;
  std::set<::Window> windows_;     // the windows that take keys, with a context or not
  ::Window focused_ = 0;           // the one that has the keyboard focus
  bool waiting_ = false;           // the instantiate callback is registered
  bool came_ = false, gone_ = false;  // news for Settle
};

}  // namespace platform::detail
