/*
 * Wraps Linux process services: snapshots read from /proc, killing by SIGKILL, starting children
 * with posix_spawn or, when root under sudo, with fork, a privilege drop and execve, waiting on
 * children, splitting Windows-style parameter strings into argument vectors, and finding the
 * program's own path. Two mutex-guarded overrides, the snapshot scope and the executable path, are
 * copied under their locks at each call. FindProgramInPath also serves StartProcessUnelevated,
 * which resolves a bare name before forking.
 */
#include "platform/process.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <malloc.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "platform/spawn_attributes.h"

extern char** environ;

namespace platform {
namespace {

// The kernel appends " (deleted)" to the link of an executable removed while running; stripping it
// keeps the path and its basename usable.
std::string ReadLink(const std::string& path) {
  char buffer[4096];
  const ssize_t n = ::readlink(path.c_str(), buffer, sizeof(buffer) - 1);
  if (n <= 0) return {};
  std::string target(buffer, static_cast<size_t>(n));
  const std::string deleted = " (deleted)";
  if (target.size() > deleted.size() && target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0) {
    target.resize(target.size() - deleted.size());
  }
  return target;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The pointers point into program and args, which must stay alive and unchanged until the spawn or
// exec has used argv; the trailing null ends the vector.
std::vector<char*> MakeArgv(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  return argv;
}

std::mutex gPathMutex;
std::string gPathOverride;

// Writes errno to the pipe and leaves the child without running atexit handlers.
[[noreturn]] void ChildFail(int fd) {
  // errno is captured before the write can change it; the parent reads these bytes to learn why
  // the child failed.
  const int error = errno;
  ssize_t ignored = ::write(fd, &error, sizeof(error));
  (void)ignored;
  ::_exit(127);
}

std::mutex gScopeMutex;
std::string gScope;

}  // namespace

// Takes effect at the next SnapshotProcesses, which copies the prefix under the lock before
// scanning.
void SetProcessSnapshotScope(const std::string& folderPrefix) {
  std::lock_guard<std::mutex> lock(gScopeMutex);
  gScope = folderPrefix;
}

std::vector<ProcessEntry> SnapshotProcesses() {
  std::string scope;
  {
    std::lock_guard<std::mutex> lock(gScopeMutex);
    scope = gScope;
  }
  std::vector<ProcessEntry> entries;
  DIR* proc = ::opendir("/proc");
  if (!proc) return entries;
  while (dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end) continue;
    const std::string base = std::string("/proc/") + entry->d_name;
    ProcessEntry process;
    process.pid = static_cast<int>(pid);
    process.exePath = ReadLink(base + "/exe");
    // An unreadable exe link leaves exePath empty, which never matches a non-empty scope, so with
    // a scope set such processes are dropped before the argv[0] fallback.
    if (!scope.empty() && process.exePath.compare(0, scope.size(), scope) != 0) continue;
    if (!process.exePath.empty()) {
      process.exeName = BaseName(process.exePath);
    } else {
      // Another user's process: argv[0] still names it. Kernel threads have none.
      std::ifstream cmdline(base + "/cmdline", std::ios::binary);
      std::string argv0;
      // cmdline holds NUL-separated arguments, so reading up to the first NUL yields argv[0]
      // alone.
      std::getline(cmdline, argv0, '\0');
      if (argv0.empty()) continue;
      process.exeName = BaseName(argv0);
    }
    entries.push_back(std::move(process));
  }
  ::closedir(proc);
  // /proc promises no order; this sort gives the ascending pid order.
  std::sort(entries.begin(), entries.end(), [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
  return entries;
}

// Requiring pid > 0 keeps kill from its 0 and negative forms, which signal a process group or
// every process.
bool TerminateProcess(int pid) { return pid > 0 && ::kill(pid, SIGKILL) == 0; }

std::vector<std::string> SplitCommandLine(const std::string& parameters) {
  std::vector<std::string> args;
  std::string current;
  bool inArgument = false, quoted = false;
  size_t i = 0;
  const size_t n = parameters.size();
  while (i < n) {
    const char c = parameters[i];
    if (!quoted && (c == ' ' || c == '\t')) {
      if (inArgument && !current.empty()) args.push_back(current);
      current.clear();
      inArgument = false;
      ++i;
      continue;
    }
    inArgument = true;
    // A run of backslashes counts only before a quote: three before a quote give one backslash and
    // a literal quote; two give one backslash and leave the quote for the next pass to toggle
    // grouping; elsewhere every backslash is kept, so a\\b stays a\\b.
    if (c == '\\') {
      size_t count = 0;
      while (i < n && parameters[i] == '\\') {
        ++count;
        ++i;
      }
      if (i < n && parameters[i] == '"') {
        current.append(count / 2, '\\');
        if (count % 2) {
          current += '"';
          ++i;
        }
      } else {
        current.append(count, '\\');
      }
      continue;
    }
    if (c == '"') {
      // Inside a group, a doubled quote adds one literal quote and stays grouped: "a""b" gives
      // a"b.
      if (quoted && i + 1 < n && parameters[i + 1] == '"') {
        current += '"';
        i += 2;
        continue;
      }
      quoted = !quoted;
      ++i;
      continue;
    }
    current += c;
    ++i;
  }
  if (inArgument && !current.empty()) args.push_back(current);  // no empty arguments, quoted or not
  return args;
}

bool StartProcess(const std::string& program, const std::vector<std::string>& args, const std::string& directory,
                  int* pid) {
  if (program.empty()) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  std::vector<char*> argv = MakeArgv(program, args);
  pid_t child = 0;
  SpawnAttributes attributes;
  // A bare name is looked up in PATH, as the shell's start of a program does.
  const bool bare = program.find('/') == std::string::npos;
  const int error = bare ? ::posix_spawnp(&child, program.c_str(), &actions, attributes.Get(), argv.data(), environ)
                         : ::posix_spawn(&child, program.c_str(), &actions, attributes.Get(), argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return false;
  if (pid) *pid = child;
  return true;
}

bool StartProcessUnelevated(const std::string& program, const std::vector<std::string>& args,
                            const std::string& directory, int* pid) {
  const char* sudoUid = std::getenv("SUDO_UID");
  // Without SUDO_UID the uid stays 0, which the next test treats as nothing to drop, so the plain
  // start is used.
  const uid_t uid = sudoUid ? static_cast<uid_t>(std::strtoul(sudoUid, nullptr, 10)) : 0;
  if (::geteuid() != 0 || !sudoUid || uid == 0) return StartProcess(program, args, directory, pid);

  // Everything the child needs is prepared before fork: only async-signal-safe calls after it.
  const char* sudoGid = std::getenv("SUDO_GID");
  passwd record{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  ::getpwuid_r(uid, &record, buffer.data(), buffer.size(), &found);
  // Group preference: SUDO_GID, then the user's primary group from the password record, then a gid
  // equal to the uid.
  const gid_t gid = sudoGid ? static_cast<gid_t>(std::strtoul(sudoGid, nullptr, 10)) : (found ? found->pw_gid : uid);
  const char* sudoUser = std::getenv("SUDO_USER");
  const std::string user = found ? found->pw_name : (sudoUser ? sudoUser : "");
  const std::string home = found ? found->pw_dir : "";
  gid_t groups[256];
  int groupCount = 256;
  // getgrouplist fails when the user has more than 256 groups, and the child then keeps only the
  // primary group.
  if (user.empty() || ::getgrouplist(user.c_str(), gid, groups, &groupCount) < 0) {
    groups[0] = gid;
    groupCount = 1;
  }
  // The child's environment: ours with HOME, USER and LOGNAME of the invoking user.
  std::vector<std::string> envStrings;
  for (char** e = environ; e && *e; ++e) {
    if (!std::strncmp(*e, "HOME=", 5) || !std::strncmp(*e, "USER=", 5) || !std::strncmp(*e, "LOGNAME=", 8)) continue;
    envStrings.emplace_back(*e);
  }
  if (!home.empty()) envStrings.push_back("HOME=" + home);
  if (!user.empty()) {
    envStrings.push_back("USER=" + user);
    envStrings.push_back("LOGNAME=" + user);
  }
  std::vector<char*> envp;
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argv = MakeArgv(program, args);
  // A bare name is looked up in PATH here: the child only makes async-signal-safe calls.
  const std::string image = program.find('/') == std::string::npos ? FindProgramInPath(program) : program;
  if (image.empty()) return false;

  int report[2];
  // O_CLOEXEC closes the write end at a successful execve, so the parent's read sees end of file;
  // only a ChildFail write makes it return data.
  if (::pipe2(report, O_CLOEXEC) != 0) return false;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(report[0]);
    ::close(report[1]);
    return false;
  }
  if (child == 0) {
    ::close(report[0]);
    // Groups go first and the uid last, since once the uid is dropped setgroups and setgid are no
    // longer permitted.
    if (::setgroups(static_cast<size_t>(groupCount), groups) != 0) ChildFail(report[1]);
    if (::setgid(gid) != 0) ChildFail(report[1]);
    if (::setuid(uid) != 0) ChildFail(report[1]);
    if (::setuid(0) == 0) {  // root must be out of reach for good
      errno = EPERM;
      ChildFail(report[1]);
    }
    if (!directory.empty() && ::chdir(directory.c_str()) != 0) ChildFail(report[1]);
    RestoreBrokenPipeSignal();
    ::execve(image.c_str(), argv.data(), envp.data());
    ChildFail(report[1]);
  }
  ::close(report[1]);
  int childError = 0;
  ssize_t got;
  // read is retried on EINTR; 0 bytes means the exec happened, as every child failure path writes
  // before exiting.
  do {
    got = ::read(report[0], &childError, sizeof(childError));
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  // The failed child is reaped here so it does not stay a zombie.
  if (got > 0) {  // the child failed before or at exec
    ::waitpid(child, nullptr, 0);
    return false;
  }
  if (pid) *pid = child;
  return true;
}

bool WaitForProcess(int pid, int timeoutMs, int* exitCode) {
  // A negative timeout blocks in waitpid; otherwise waitpid is polled with WNOHANG every 5 ms
  // until the deadline passes.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, timeoutMs < 0 ? 0 : WNOHANG);
    if (done == pid) {
      // A child ended by SIGKILL (9) reports 128 + 9 = 137.
      if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return true;
    }
    // EINTR retries; any other error, such as a pid that is not our child, fails.
    if (done < 0 && errno != EINTR) return false;
    if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string FindProgramInPath(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return {};
  const char* path = std::getenv("PATH");
  // An unset PATH falls back to /usr/bin:/bin; a set but empty PATH searches only the current
  // folder.
  const std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    const size_t colon = dirs.find(':', start);
    const std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    // An empty PATH entry means the current folder: for "/usr/bin::/bin" the middle entry tries
    // "./name".
    const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string::npos) return {};
    start = colon + 1;
  }
}

std::string GetExecutablePath() {
  {
    std::lock_guard<std::mutex> guard(gPathMutex);
    if (!gPathOverride.empty()) return gPathOverride;
  }
  return ReadLink("/proc/self/exe");
}

void SetExecutablePathOverride(const std::string& path) {
  std::lock_guard<std::mutex> guard(gPathMutex);
  gPathOverride = path;
}

// malloc_trim(0) keeps no extra padding at the top of the heap when returning memory.
void ReleaseFreeMemory() { malloc_trim(0); }

}  // namespace platform
