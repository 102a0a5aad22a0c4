// A window manager (openbox, or metacity: GNOME's classic one, strict about focus stealing) on
// the test's own X display (PrivateXServer), for tests of how the layer's windows behave under
// one: focus on click, modal boxes over their owners, moves and sizes. It runs with a HOME and
// XDG folders of its own, in a temporary folder removed when it stops, and is ready once it owns
// the display's WM_S0 selection, frames a window and lets go of it when it is destroyed. Ok() is false, with the reason, when the
// manager is not installed (tests then skip, saying so) or does not start.
#pragma once

#include <sys/types.h>

#include <optional>
#include <ostream>
#include <string>

struct _XDisplay;

class WindowManager {
 public:
  enum class Kind { Openbox, Metacity };
  // Starts the manager on DISPLAY and waits until it manages the screen. Compositing asks
  // metacity to composite the screen itself (ready once it owns _NET_WM_CM_S0 too); openbox
  // never does (a CompositingManager beside it does).
  explicit WindowManager(Kind kind = Kind::Openbox, bool compositing = false);
  ~WindowManager();  // stops it
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

  bool Ok() const { return ready_; }
  const std::string& Error() const { return error_; }
  static const char* Name(Kind kind) { return kind == Kind::Openbox ? "openbox" : "metacity"; }
  // The name of a parameterized test's case that runs under a manager of this kind, or under
  // none: "UnderOpenbox", "UnderMetacity", "WithoutWindowManager".
  static std::string CaseName(std::optional<Kind> kind) {
    if (!kind) return "WithoutWindowManager";
    return *kind == Kind::Openbox ? "UnderOpenbox" : "UnderMetacity";
  }
  // How a test's parameter shows the kind.
  friend void PrintTo(Kind kind, std::ostream* out) { *out << Name(kind); }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
  std::string error_;
  std::string folder_;  // its HOME
  _XDisplay* probeDisplay_ = nullptr;  // the connection that saw it frame a window
};
