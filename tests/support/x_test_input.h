// Real pointer and key input for tests under an X server (Xvfb): events made by the server's
// XTEST extension, so they reach the windows exactly as a user's would, pointer grabs and
// keyboard focus included. Every call returns once the server has handled the events.
#pragma once

#include <string>
#include <vector>

struct _XDisplay;

class XTestInput {
 public:
  enum class Key { Up, Down, Home, End, Return, Escape, Tab, BackSpace, Left, Right, Insert, Delete, PageUp, PageDown };
  enum class Modifier { Shift, Control };

  // Opens its own connection to DISPLAY; Ok() is false without a display or the extension.
  XTestInput();
  ~XTestInput();
  XTestInput(const XTestInput&) = delete;
  XTestInput& operator=(const XTestInput&) = delete;
  bool Ok() const { return display_ != nullptr; }

  // Screen coordinates.
  void MoveTo(int x, int y);
  void Click(int x, int y);
  // The left button alone, where the pointer is.
  void PressButton();
  void ReleaseButton();
  // Two clicks in one go: the server stamps them a moment apart, well inside any double-click time.
  void DoubleClick(int x, int y);
  void Press(Key key);
  // Types printable ASCII text key by key (Shift where the keyboard map asks for it).
  void Type(const std::string& text);
  // A key, or the key of a keysym (a letter: XK_a), pressed while a modifier is held.
  void Chord(Modifier modifier, Key key);
  void Chord(Modifier modifier, unsigned long keysym);
  // Presses, by keycode as a keyboard does, the keys that give these keysyms in the server's
  // layout now (its first group), holding Shift and the level-three key (AltGr) where the
  // keysym lies on a higher level, and Control around each key when asked. False when a
  // keysym is on no key.
  bool PressKeysOf(const std::vector<unsigned long>& keysyms, bool control = false);
  // The key of a keysym (on its plain level) going down or up alone: a key held is several
  // downs, as a keyboard repeats it, then one up.
  void KeyDown(unsigned long keysym);
  void KeyUp(unsigned long keysym);
  // Turns NumLock on or off with its key, as a user does, when it is not so already; whether
  // the server's keyboard has it so now.
  bool SetNumLock(bool on);
  // A modifier held down (true) or let go, for the pointer events between.
  void Hold(Modifier modifier, bool down);
  // The left button pressed and released at a point: a drag is ButtonDown, MoveTo, ButtonUp.
  void ButtonDown(int x, int y);
  void ButtonUp(int x, int y);
  // Turns the wheel over a point by notches: towards the user (down the page) when positive.
  void Wheel(int x, int y, int notches);
  // A click at a point, and at once another program gives its window the keyboard (X's focus,
  // at the server's time), both before the server serves any other client: a program that
  // reads the click afterwards finds the keyboard gone to that window already, as one that a
  // loaded machine keeps waiting does when the user clicks it and goes on to another program.
  void ClickThenFocusElsewhere(int x, int y, unsigned long window);

 private:
  void Button(bool down);
  void Keysym(unsigned long keysym);
  static unsigned long SymOf(Key key);
  void SetModifier(Modifier modifier, bool down);
  void Sync();

  _XDisplay* display_ = nullptr;
};
