#include "platform/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

namespace platform {


bool StartChild(const ChildStart& start, int* pid) {
  if (start.argv.empty() || start.argv[0].empty()) return false;
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  bool ok = true;
  if (!start.workDir.empty()) ok = posix_spawn_file_actions_addchdir_np(&actions, start.workDir.c_str()) == 0;
  if (ok && !start.outputPath.empty()) {
    ok = posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, start.outputPath.c_str(),
                                          O_WRONLY | O_CREAT | O_TRUNC, 0644) == 0 &&
         posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO) == 0;
  }
  std::vector<char*> argv;
  for (const auto& a : start.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t child = -1;
  // glibc's posix_spawn reports a failed exec (and a failed chdir) as its own result.
  if (ok) ok = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  if (!ok) return false;
  if (pid) *pid = child;
  return true;
}

bool StartDetachedChild(const ChildStart& start) {
  int pid = -1;
  if (!StartChild(start, &pid)) return false;
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

namespace {
int StatusToCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}
}  // namespace

ChildWait WaitChild(int pid, int64_t timeoutMs, int* exitCode) {
  if (pid <= 0) return ChildWait::Failed;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  auto pause = std::chrono::microseconds(200);
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, timeoutMs < 0 ? 0 : WNOHANG);
    if (r == pid) {
      if (exitCode) *exitCode = StatusToCode(status);
      return ChildWait::Exited;
    }
    if (r < 0) {
      if (errno == EINTR) continue;
      return ChildWait::Failed;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(pause);
    if (pause < std::chrono::milliseconds(10)) pause *= 2;
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (exitCode) *exitCode = StatusToCode(status);
  return ChildWait::TimedOut;
}

}  // namespace platform
