// A compositing manager (xcompmgr) on the test's own X display (PrivateXServer), for tests of
// what a window with per-pixel alpha (a dialog's shadow) does where such windows are drawn. It
// draws no shadows of its own (no -c). Ready once it owns the screen's _NET_WM_CM_S0 selection;
// Ok() is false, with the reason, when it is not installed (tests then skip, saying so) or does
// not come up.
#pragma once

#include <sys/types.h>

#include <string>

class CompositingManager {
 public:
  CompositingManager();   // starts it on DISPLAY and waits until it owns the selection
  ~CompositingManager();  // stops it
  CompositingManager(const CompositingManager&) = delete;
  CompositingManager& operator=(const CompositingManager&) = delete;

  bool Ok() const { return ready_; }
  const std::string& Error() const { return error_; }

  // Waits (a minute at most) until some client owns DISPLAY's _NET_WM_CM_S0 selection, as a
  // compositing manager does once it draws the screen; false when none came or the process
  // *pid ended (reaped: *pid is then -1).
  static bool WaitForOwner(pid_t* pid);

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
  std::string error_;
};
