/*
 * Starts xcompmgr as a quiet helper process and counts it ready only once some client owns the
 * compositing-manager selection of DISPLAY's default screen. The constructor checks in order for
 * the program, DISPLAY, a started process and the selection owner, and the first failure sets
 * error_.
 */
#include "tests/support/compositing_manager.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "tests/support/helper_process.h"
#include "tests/support/test_paths.h"

extern char** environ;

bool CompositingManager::WaitForOwner(pid_t* pid) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  // The selection name carries the screen number: screen 0 gives _NET_WM_CM_S0.
  const Atom selection = XInternAtom(d, ("_NET_WM_CM_S" + std::to_string(DefaultScreen(d))).c_str(), False);
  bool owned = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!owned && std::chrono::steady_clock::now() < end) {
    owned = XGetSelectionOwner(d, selection) != None;
    int status = 0;
    // A helper that exits early is reaped here and *pid set to -1, so the wait ends at once and
    // StopHelperProgram later returns without signalling anything.
    if (!owned && *pid > 0 && waitpid(*pid, &status, WNOHANG) == *pid) {
      *pid = -1;
      break;
    }
    if (!owned) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  XCloseDisplay(d);
  return owned;
}

CompositingManager::CompositingManager() {
  const std::string program = test_paths::ProgramOnPath("xcompmgr");
  if (program.empty()) {
    error_ = "xcompmgr is not installed (scripts/setup.sh installs it)";
    return;
  }
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    error_ = "no display";
    return;
  }
  pid_ = testsupport::StartQuietly({program});
  if (pid_ <= 0) {
    error_ = "xcompmgr did not start";
    return;
  }
  ready_ = WaitForOwner(&pid_);
  if (!ready_) error_ = "xcompmgr does not composite the screen";
}

CompositingManager::~CompositingManager() {
  testsupport::StopHelperProgram(pid_);
}
