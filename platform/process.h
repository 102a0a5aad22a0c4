// Processes: /proc snapshots, termination, starts with an argument vector, the
// Windows command-line splitting, the unelevated start, the program's own path.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform {

struct ProcessEntry {
  int pid = 0;
  std::string exeName;  // basename of /proc/PID/exe (else of argv[0])
  std::string exePath;  // full image path; empty when it cannot be read
};

// The running processes in ascending pid order (kernel threads and zombies left out).
std::vector<ProcessEntry> SnapshotProcesses();
// Tests that run side by side each install a product of the same name, and an install stops
// the running product by name: a scope (a folder prefix, empty for none) keeps the snapshot
// to the processes whose image lies below it.
void SetProcessSnapshotScope(const std::string& folderPrefix);

// Ends a process at once (SIGKILL, as a Windows termination does); false when the
// signal cannot be delivered.
bool TerminateProcess(int pid);

// Splits a parameter string by the Windows command-line rules: runs of blanks (space,
// tab) separate, double quotes group, 2n backslashes before a quote give n backslashes
// and a grouping quote, 2n+1 give n and a literal quote, "" inside a group is a literal
// quote. Blanks never make empty arguments; an explicit "" is one.
std::vector<std::string> SplitCommandLine(const std::string& parameters);

// Starts program with argv = program, args... in directory (empty: the current one).
// The child's pid goes to *pid when given. false when the start fails.
bool StartProcess(const std::string& program, const std::vector<std::string>& args,
                  const std::string& directory, int* pid);

// As StartProcess, but when running as root under sudo (SUDO_UID of another user) the
// child first becomes the invoking user (setgid, initgroups, setuid, with that user's
// HOME, USER and LOGNAME). A failed drop or exec is reported as false.
bool StartProcessUnelevated(const std::string& program, const std::vector<std::string>& args,
                            const std::string& directory, int* pid);

// Waits for a child started above; false on timeout (timeoutMs < 0 waits for ever).
// *exitCode is the exit status, or 128 + the signal that ended it.
bool WaitForProcess(int pid, int timeoutMs, int* exitCode);

// The first executable of that bare name in PATH; empty when there is none.
std::string FindProgramInPath(const std::string& name);

// The running program's own path (/proc/self/exe) unless a test set another.
std::string GetExecutablePath();
void SetExecutablePathOverride(const std::string& path);  // empty restores

// The signals that ask a program to end (SIGTERM, SIGHUP, SIGINT: a logout, a shutdown, kill,
// Ctrl+C) no longer end it once this is called: each calls onSignal(signal) on a thread of the
// layer's own, never inside the signal's handler (which only writes the signal's number to a
// pipe), so onSignal may lock and post; it must not wait long. A later call replaces onSignal.
// A signal that is ignored when the watch starts (nohup, a script's background job) stays so.
void WatchEndSignals(std::function<void(int signal)> onSignal);
// Gives the signals the handling they had before the watch and ends the thread.
void StopWatchingEndSignals();
// Ends the process by that signal's default action, so that its parent sees it ended by the
// signal: for a program that caught the signal and has cleaned up after it.
[[noreturn]] void EndProcessBySignal(int signal);

// A write to a connection whose other end has gone (the X server ended at a logout, a web server
// that closed its side of a TLS connection, which libcurl leaves to the program when it may not
// use signals) then fails with EPIPE instead of ending the whole process by SIGPIPE. The programs
// this layer starts get SIGPIPE's default back.
void IgnoreBrokenPipes();

// Hands the allocator's free memory back to the system: after a large passing use (an
// extraction's buffers, freed on many threads) it would otherwise stay with the process.
void ReleaseFreeMemory();

}  // namespace platform
