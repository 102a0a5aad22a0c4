// Real pointer and key input for tests under an X server (Xvfb): events made by the server's
// XTEST extension, so they reach the windows exactly as a user's would, pointer grabs and
// keyboard focus included. Every call returns once the server has handled the events.
#pragma once

#include <string>

struct _XDisplay;

class XTestInput {
 public:
  enum class Key { Up, Down, Home, End, Return, Escape, Tab, BackSpace, PageUp, PageDown };

  // Opens its own connection to DISPLAY; Ok() is false without a display or the extension.
  XTestInput();
  ~XTestInput();
  XTestInput(const XTestInput&) = delete;
  XTestInput& operator=(const XTestInput&) = delete;
  bool Ok() const { return display_ != nullptr; }

  // Screen coordinates.
  void MoveTo(int x, int y);
  void Click(int x, int y);
  // Two clicks in one go: the server stamps them a moment apart, well inside any double-click time.
  void DoubleClick(int x, int y);
  // The left button pressed at one point and released at another, with moves between (a drag).
  void ButtonDown(int x, int y);
  void ButtonUp(int x, int y);
  // Turns the wheel over a point by notches: towards the user (down the page) when positive.
  void Wheel(int x, int y, int notches);
  void Press(Key key);
  // Types printable ASCII text key by key (Shift where the keyboard map asks for it).
  void Type(const std::string& text);

 private:
  void Button(bool down);
  void Keysym(unsigned long keysym);
  void Sync();

  _XDisplay* display_ = nullptr;
};
