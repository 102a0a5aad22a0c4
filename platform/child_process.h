// Starting programs from an argument vector, and waiting for them with a time limit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/process.h"  // SplitCommandLine

namespace platform {


struct ChildStart {
  std::vector<std::string> argv;  // program first; a name without "/" is looked up on PATH
  std::string workDir;            // empty: the current folder
  std::string outputPath;         // non-empty: standard output and error go to this file (created or truncated)
};

// Starts the program; false (with *pid untouched) when it could not be started, the
// exec failure included.
bool StartChild(const ChildStart& start, int* pid);

// Starts the program and lets it run on its own (it is reaped in the background).
bool StartDetachedChild(const ChildStart& start);

enum class ChildWait { Exited, TimedOut, Failed };

// Waits for a child of StartChild up to timeoutMs (negative: without limit). On time-out
// the child is killed and reaped. *exitCode receives its exit status, or 128 + the signal
// that ended it (so a killed run never reads as 0).
ChildWait WaitChild(int pid, int64_t timeoutMs, int* exitCode);

}  // namespace platform
