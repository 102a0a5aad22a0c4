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

#include "tests/support/test_paths.h"

extern char** environ;

bool CompositingManager::WaitForOwner(pid_t* pid) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  const Atom selection = XInternAtom(d, ("_NET_WM_CM_S" + std::to_string(DefaultScreen(d))).c_str(), False);
  bool owned = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!owned && std::chrono::steady_clock::now() < end) {
    owned = XGetSelectionOwner(d, selection) != None;
    int status = 0;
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
  std::vector<std::string> args = {program};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    pid_ = -1;
    error_ = "xcompmgr did not start";
    return;
  }
  ready_ = WaitForOwner(&pid_);
  if (!ready_) error_ = "xcompmgr does not composite the screen";
}

CompositingManager::~CompositingManager() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  pid_t ended = 0;
  while ((ended = waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end) usleep(10000);
  if (ended == 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
}
