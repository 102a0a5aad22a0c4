// Running programs: lookup by executable name, termination, unelevated starts, restart.
#pragma once

#include <cstdint>

// Executable names compare without regard to case.
bool IsProcessRunning(const wchar_t* exeName);
// Ends the first process of that name whose image path contains pathPart (case-sensitive;
// no filter when null). A process whose path cannot be read does not match a filter.
// true only when a match was found and ended.
bool TerminateProcessByName(const wchar_t* exeName, const wchar_t* pathPart);
bool FindProcessIdByName(const wchar_t* exeName, uint32_t* pid);
bool KillProcessByName(const wchar_t* exeName);

// Starts file with the parameters split by the Windows command-line rules (the program
// name first in the argument vector). When running elevated it starts as the invoking
// user; otherwise as ourselves. true when the program started.
bool ShellExecuteUnelevated(const wchar_t* file, const wchar_t* parameters, const wchar_t* directory, int showCmd);
bool ShellExecuteRunAs(const wchar_t* file, const wchar_t* parameters, const wchar_t* directory, int showCmd);
// Starts the program and waits for it; true when it started and exited with 0.
bool RunElevatedAndWait(const wchar_t* file, const wchar_t* parameters, int showCmd);

bool IsVistaOrLater();
// Whether the process has administrator rights (runs as root).
bool IsUserAdmin();
// A machine restart is only logged here.
void RestartWindows();
