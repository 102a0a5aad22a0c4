/*
 * Starts programs through posix_spawnp from an argument vector, optionally in another working
 * folder and with output sent to a file, and waits on them with a time limit. StartChild builds
 * the spawn file actions and a null-ended argv, StartDetachedChild adds a background thread that
 * reaps the child, and WaitChild terminates and reaps a child that outlives its limit.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <thread>

#include "platform/spawn_attributes.h"

extern char** environ;

namespace platform {

bool StartChild(const ChildStart& start, int* pid) {
  if (start.argv.empty() || start.argv[0].empty()) return false;
  if (start.outputPath.empty()) {
    // Without an output file, argv[0] is the program and the remaining elements are its arguments.
    return StartProcess(start.argv[0], std::vector<std::string>(start.argv.begin() + 1, start.argv.end()),
                        start.workDir, pid);
  }
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  bool ok = true;
  // File actions run in order in the child, so the chdir comes first and a relative outputPath is
  // then opened inside workDir.
  if (!start.workDir.empty()) ok = posix_spawn_file_actions_addchdir_np(&actions, start.workDir.c_str()) == 0;
  if (ok && !start.outputPath.empty()) {
    // Standard error is made a copy of standard output, so both write through one open file, which
    // is truncated only once.
    ok = posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, start.outputPath.c_str(),
                                          O_WRONLY | O_CREAT | O_TRUNC, 0644) == 0 &&
         posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO) == 0;
  }
  std::vector<char*> argv;
  for (const auto& a : start.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t child = -1;
  // glibc's posix_spawn reports a failed exec (and a failed chdir) as its own result.
  SpawnAttributes attributes;
  if (ok) ok = posix_spawnp(&child, argv[0], &actions, attributes.Get(), argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  if (!ok) return false;
  if (pid) *pid = child;
  return true;
}

bool StartDetachedChild(const ChildStart& start) {
  int pid = -1;
  if (!StartChild(start, &pid)) return false;
  // The detached thread waits on the pid, which it holds by copy, so the finished child does not
  // stay a zombie; an interrupted wait is retried.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

ChildWait WaitChild(int pid, int64_t timeoutMs, int* exitCode) {
  if (pid <= 0) return ChildWait::Failed;
  // A negative timeout becomes -1 (no limit); a large one is capped, for example 5000000000 ms
  // becomes INT32_MAX.
  const int limit = timeoutMs < 0 ? -1 : static_cast<int>(std::min<int64_t>(timeoutMs, INT32_MAX));
  if (WaitForProcess(pid, limit, exitCode)) return ChildWait::Exited;
  // Still running at the limit (or not waitable): end it and reap it.
  if (!TerminateProcess(pid)) return ChildWait::Failed;
  // The result of this second wait is not checked; it serves to reap the child and fill *exitCode.
  WaitForProcess(pid, -1, exitCode);
  return ChildWait::TimedOut;
}

}  // namespace platform
