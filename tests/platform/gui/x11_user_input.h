// A second client of the X server standing in for the user: it finds a top-level window by
// its title and sends it pointer and key events through the server, in order, as the
// pointer and keyboard would deliver them.
#pragma once

#include <memory>
#include <string>

class X11UserInput {
 public:
  // Opens its own connection to $DISPLAY; Ok() tells whether it could.
  X11UserInput();
  ~X11UserInput();
  X11UserInput(const X11UserInput&) = delete;
  X11UserInput& operator=(const X11UserInput&) = delete;

  bool Ok() const;
  // Looks for the window with this title (WM_NAME); later events go to it.
  bool FindWindow(const std::string& title);
  // The left button's press and release and a pointer move, at a screen point; held: whether
  // the left button is down before the event (as X reports the state).
  void Press(int screenX, int screenY);
  void Release(int screenX, int screenY);
  void Move(int screenX, int screenY, bool held);
  void KeyEscape();
  // Hands everything sent so far to the server.
  void Flush();

 private:
  struct Connection;
  std::unique_ptr<Connection> x_;
};
