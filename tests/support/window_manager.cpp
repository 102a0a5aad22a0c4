#include "tests/support/window_manager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "tests/support/compositing_manager.h"
#include "tests/support/helper_process.h"
#include "tests/support/test_paths.h"

extern char** environ;

WindowManager::WindowManager(Kind kind, bool compositing) {
  const std::string name = Name(kind);
  const std::string program = test_paths::ProgramOnPath(name);
  if (program.empty()) {
    error_ = name + " is not installed (scripts/setup.sh installs it)";
    return;
  }
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    error_ = "no display";
    return;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + "-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    error_ = "no folder for " + name;
    return;
  }
  folder_ = pattern;
  // Its environment: this process's, with HOME and the XDG folders in its own folder.
  std::vector<std::string> variables;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const char* name : {"HOME=", "XDG_CONFIG_HOME=", "XDG_CACHE_HOME=", "XDG_DATA_HOME=", "XDG_STATE_HOME="}) {
      replaced = replaced || entry.rfind(name, 0) == 0;
    }
    if (!replaced) variables.push_back(entry);
  }
  variables.push_back("HOME=" + folder_);
  variables.push_back("XDG_CONFIG_HOME=" + folder_ + "/config");
  variables.push_back("XDG_CACHE_HOME=" + folder_ + "/cache");
  variables.push_back("XDG_DATA_HOME=" + folder_ + "/data");
  variables.push_back("XDG_STATE_HOME=" + folder_ + "/state");
  std::vector<char*> envp;
  for (std::string& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  // metacity without a compositor unless asked: Xvfb has no use for one, and it would only slow
  // the maps.
  std::vector<std::string> args = {program, "--sm-disable"};
  if (kind == Kind::Metacity) args.push_back(compositing ? "--compositor=xrender" : "--compositor=none");
  pid_ = testsupport::StartQuietly(args, envp.data());
  if (pid_ <= 0) {
    error_ = name + " did not start";
    return;
  }
  // Started once it owns the screen's window manager selection (ICCCM) and has said which
  // window shows that it runs (EWMH): a window mapped before then may be left unmanaged, and the
  // manager with it. A loaded machine starts it slowly; the limit only stops one that never
  // comes up.
  Display* d = XOpenDisplay(display);
  if (!d) {
    error_ = "the display does not open";
    return;
  }
  const Atom selection = XInternAtom(d, ("WM_S" + std::to_string(DefaultScreen(d))).c_str(), False);
  const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  auto announced = [&] {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const bool found = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, AnyPropertyType, &type, &format,
                                          &items, &after, &data) == Success &&
                       items == 1;
    if (data) XFree(data);
    return found;
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!ready_ && std::chrono::steady_clock::now() < end) {
    ready_ = XGetSelectionOwner(d, selection) != None && announced();
    int status = 0;
    if (!ready_ && waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    if (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // It owns the selection before it manages windows: it is ready once it has framed a window
  // mapped after that (a probe), and has let go of it again once the probe is destroyed. A
  // request that reaches it while it starts may wait in its queue until some later event wakes
  // it: a property of the root window changes now and then until the probe is framed, and
  // until its frame is gone.
  if (ready_) {
    const ::Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
    XSelectInput(d, probe, StructureNotifyMask);
    XMapWindow(d, probe);
    XFlush(d);
    ready_ = false;
    XEvent e;
    const Atom poke = XInternAtom(d, "LUMENIX_TEST_POKE", False);
    auto nudge = [&](int round) {
      if (round % 10 != 9) return;
      const long value = round;
      XChangeProperty(d, DefaultRootWindow(d), poke, XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&value), 1);
      XFlush(d);
    };
    ::Window frame = 0;
    for (int round = 0; !frame && std::chrono::steady_clock::now() < end; ++round) {
      if (XCheckTypedWindowEvent(d, probe, ReparentNotify, &e)) {
        frame = e.xreparent.parent;
      } else {
        nudge(round);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    XDestroyWindow(d, probe);
    XSync(d, False);
    auto framed = [&] {
      ::Window root = 0, parent = 0, *children = nullptr;
      unsigned count = 0;
      bool found = false;
      if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) found = found || children[i] == frame;
      }
      if (children) XFree(children);
      return found;
    };
    for (int round = 0; frame && !ready_ && std::chrono::steady_clock::now() < end; ++round) {
      ready_ = !framed();
      if (!ready_) {
        nudge(round);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
  }
  // The connection stays open while the manager runs. Closed, its resource ids would go to the
  // next client, the program under test: a manager still to hear of the probe's end would take
  // that program's first window (never mapped) for the probe, frame it, give it the keyboard,
  // and leave the program's real windows unmanaged and unshown.
  probeDisplay_ = d;
  if (!ready_) error_ = name + " does not manage the screen";
  if (ready_ && compositing && kind == Kind::Metacity && !CompositingManager::WaitForOwner(&pid_)) {
    ready_ = false;
    error_ = name + " does not composite the screen";
  }
}

WindowManager::~WindowManager() {
  testsupport::StopHelperProgram(pid_);
  if (probeDisplay_) XCloseDisplay(probeDisplay_);
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}
