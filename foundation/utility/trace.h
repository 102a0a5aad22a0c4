// The utility library's own diagnostic trace: printf-style lines to standard error
// (standing in for the debugger output and the console window) or appended to a trace
// file, with an optional time-of-day or elapsed-time prefix and thread id, and an
// optional capture of the lines in a caller's buffer. Off unless switched on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace libutil {

// Lines that land in a capture buffer: the used length plus the line stays below this.
inline constexpr size_t kTraceCaptureLimit = 102400;

using TraceLineSinkFn = void (*)(const char* line);

struct TraceSettings {
  TraceSettings();
  ~TraceSettings();
  TraceSettings(const TraceSettings&) = delete;
  TraceSettings& operator=(const TraceSettings&) = delete;

  char path[260];          // the trace file (mode 2); empty at start
  int mode = 0;            // 0 debugger output, 1 console, 2 append to the trace file
  bool timeFlag = false;   // prefix each line with the time
  bool threadFlag = false; // add the calling thread's id to the prefix
  int64_t startMicros = 0; // local clock in microseconds when built: base of the elapsed prefix
  TraceLineSinkFn lineSink = nullptr;  // when set, takes every line of TraceWriteLine instead
};

TraceSettings* GetTraceSettings();

void SetTraceEnabled(int on);
bool IsTraceEnabled();
// Copies at most 259 characters, always terminated.
void SetTracePath(const char* path);
// Mode 1 opens the console at once.
void SetTraceMode(int mode);
void SetTraceLineSink(TraceLineSinkFn sink);
// With enable, lines are appended to buffer (size bytes, at most kTraceCaptureLimit of
// them used), the text kept NUL-terminated; without, capture stops and the buffer is forgotten.
void SetTraceCapture(bool enable, char* buffer, size_t size);

// Only while the switch is on: formats (at most 10,239 characters) and writes the line.
void TracePrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void TraceWriteLine(const char* text);
// Ignores the switch: formats (at most 1,023 characters) with the elapsed time since the
// settings' start as "%2um %02u.%02us: " when the time flag is set.
void TracePrintElapsed(TraceSettings* settings, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Writes one line, unchanged, to the settings' sink; then captures it.
void TraceSinkWrite(TraceSettings* settings, const char* line);

// The console stand-in (standard error).
void OpenTraceConsole();
void WriteTraceConsole(const char* line);
void CloseTraceConsole();

// The clock of the prefixes: microseconds since the epoch, as the system clock gives it.
// Tests inject one; an empty function restores the system clock.
void SetTraceClock(std::function<int64_t()> clock);
int64_t TraceNowMicros();

}  // namespace libutil
