// The programs tests run beside them (an X server, a window manager, a compositing manager):
// started with no terminal to talk to, and stopped at the end of the test.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

// Starts argv[0] (a path) with that argument vector and envp (null: this process's), its
// standard streams on /dev/null. -1 when it did not start.
pid_t StartQuietly(const std::vector<std::string>& argv, char* const* envp = nullptr);

// Asks it to end (SIGTERM), kills it when it has not within five seconds, and reaps it.
void StopHelperProgram(pid_t pid);

}  // namespace testsupport
