// Starting programs, with or without waiting for them. Parameter strings are split by
// the Windows command-line rules into the argument vector.
#pragma once

#include <cstdint>

namespace libutil {

// Waits without a time limit.
inline constexpr uint32_t kWaitForever = 0xFFFFFFFF;

// Starts file with params in the file's own folder; true when it started. show is
// accepted for the callers' sake; there is no window state to pass on here.
bool RunProgramA(const char* file, const char* params, int show);
// Starts and waits up to timeoutMs. True only when the program ran to its end in time
// (its exit code stored when exitCode is given); a start failure and a run killed at the
// time limit are false, the latter with the code of the killing signal (128 + 9).
bool RunProgramAndWaitA(const char* file, const char* params, int show, uint32_t timeoutMs, int* exitCode);
// The same with UTF-8 texts; false when the file text is not valid UTF-8 (invalid
// parameters read as none, as their wide form is empty).
bool RunProgramUtf8(const char* file, const char* params, int show);
bool RunProgramAndWaitUtf8(const char* file, const char* params, int show, uint32_t timeoutMs,
                           int* exitCode);
// Creates outFile, runs "command arguments" with its output (standard output and error)
// into it and waits up to timeoutMs; false when it cannot start or is killed at the limit.
bool RunCommandToFileA(const char* command, const char* arguments, const char* outFile, uint32_t timeoutMs,
                       int* exitCode);
int ReturnTrueStub();

}  // namespace libutil
