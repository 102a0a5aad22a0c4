// The program entry: starts the log, reads the developer switches and runs the setup dialog.
#pragma once

#include <string>

// The log file's path: Documents / brand / short name / "Log" / "install.log" (folders created).
std::wstring BuildLogPath();

// Starts the log and writes the start lines ("Setup Init. Version ...", "System Mode : ...",
// and "Test Mode : true" when the switch is on).
void StartProcessLog();

// The whole program; returns the exit code: 1 at once, with a message on stderr, when the
// X display cannot be opened (and no window backend was chosen); 1 too, with a message, when
// the display went away while it ran (it then closed as on an end signal).
int RunSetupProgram(int argc, char** argv);

// Ends the process with code once the dialog is gone. Worker threads (post-install check,
// downloader release, paint refresh) may still run and use process-wide objects, so no
// destructor runs: standard streams are flushed (every log record is already on disk) and
// the process exits at once; after a signal that asked the program to end (which it took as a
// close), by that signal.
[[noreturn]] void EndSetupProcess(int code);
