/*
 * Formats diagnostic lines and sends them, under one mutex, to standard error, to an appended
 * trace file or to a caller's line sink. One function-local TraceSettings holds the mode, path,
 * prefix flags and start time. TracePrint and TraceWriteLine run only while the global switch is
 * on; they add a time-of-day and thread prefix, then pass the line to the line sink or to
 * TraceSinkWrite. TracePrintElapsed ignores the switch and prefixes the time since the settings
 * were built. TraceSinkWrite also copies each line into an optional capture buffer, and every
 * timestamp comes from TraceNowMicros, which SetTraceClock can redirect.
 */
#include "foundation/utility/trace.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "platform/file.h"
#include "platform/thread_id.h"

namespace libutil {
namespace {

// Size of the stack buffers in TracePrint and TraceWriteLine; vsnprintf and snprintf cut longer
// text so it fits with its NUL.
constexpr size_t kLineBuffer = 10240;
// Bounds both the formatted text of TracePrintElapsed and its final prefixed line.
constexpr size_t kElapsedBuffer = 1024;

// Function-local statics exist before the TraceSettings constructor locks this mutex, even though
// that constructor runs during static initialisation.
std::mutex& SinkMutex() {
  static std::mutex mutex;
  return mutex;
}

// Stays empty unless a test installs a clock; TraceNowMicros uses the system clock while it is
// empty.
std::function<int64_t()>& ClockOverride() {
  static std::function<int64_t()> clock;
  return clock;
}

struct SinkState {
  int instances = 0;
  char* captureBuffer = nullptr;
  size_t captureCapacity = 0;
  size_t captureUsed = 0;
  bool consoleOpen = false;
};

SinkState& Sink() {
  static SinkState state;
  return state;
}

// Any non-zero value switches TracePrint and TraceWriteLine on.
int g_traceEnabled = 0;

// Built during static initialisation, so the elapsed-time base is the program's start.
TraceSettings& Settings() {
  static TraceSettings settings;
  return settings;
}
// Touching Settings here is what forces that construction; the reference itself is never read.
[[maybe_unused]] TraceSettings& g_settingsAtStart = Settings();

// Caller holds SinkMutex. Appends the line and its NUL at captureUsed; the next line overwrites
// that NUL, so the buffer stays one string, and a line that does not fit is dropped whole.
// Example: with capacity 10 and 6 bytes used, a 4-character line is refused (6+4>=10), while a
// 3-character line fits and puts its NUL at byte 9.
void CaptureLocked(const char* line) {
  SinkState& s = Sink();
  if (!s.captureBuffer) return;
  const size_t length = std::strlen(line);
  // The NUL after the line must fit as well.
  if (s.captureUsed + length >= s.captureCapacity) return;
  std::memcpy(s.captureBuffer + s.captureUsed, line, length + 1);
  s.captureUsed += length;
}

}  // namespace

// path starts empty, so mode 2 writes nothing until SetTracePath is called.
TraceSettings::TraceSettings() {
  path[0] = '\0';
  startMicros = TraceNowMicros();
  std::lock_guard<std::mutex> lock(SinkMutex());
  ++Sink().instances;
}

TraceSettings::~TraceSettings() {
  CloseTraceConsole();
  std::lock_guard<std::mutex> lock(SinkMutex());
  --Sink().instances;
}

TraceSettings* GetTraceSettings() { return &Settings(); }

void SetTraceEnabled(int on) { g_traceEnabled = on; }
bool IsTraceEnabled() { return g_traceEnabled != 0; }

// A null path clears the trace file name; a longer path is cut but still terminated.
void SetTracePath(const char* path) {
  TraceSettings* s = GetTraceSettings();
  if (!path) path = "";
  std::strncpy(s->path, path, sizeof(s->path) - 1);
  s->path[sizeof(s->path) - 1] = '\0';
}

void SetTraceMode(int mode) {
  GetTraceSettings()->mode = mode;
  if (mode == 1) OpenTraceConsole();
}

void SetTraceLineSink(TraceLineSinkFn sink) { GetTraceSettings()->lineSink = sink; }

// The capacity is clamped to kTraceCaptureLimit, so a 200,000-byte buffer is used only up to
// 102,400 bytes. Disabling, or passing a null buffer or a zero size, clears the pointer so later
// lines are no longer copied.
void SetTraceCapture(bool enable, char* buffer, size_t size) {
  std::lock_guard<std::mutex> lock(SinkMutex());
  SinkState& s = Sink();
  if (enable && buffer && size > 0) {
    s.captureBuffer = buffer;
    s.captureCapacity = size < kTraceCaptureLimit ? size : kTraceCaptureLimit;
    s.captureUsed = 0;
    buffer[0] = '\0';
  } else {
    s.captureBuffer = nullptr;
    s.captureCapacity = 0;
    s.captureUsed = 0;
  }
}

// The formatted text goes to TraceWriteLine, which checks the switch again.
void TracePrint(const char* format, ...) {
  if (!g_traceEnabled || !format) return;
  char buffer[kLineBuffer];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  TraceWriteLine(buffer);
}

// The text passes unchanged unless timeFlag is set; then it gets the local date and time to the
// microsecond. A line sink, when set, replaces TraceSinkWrite, so neither the mode nor the capture
// buffer sees the line.
void TraceWriteLine(const char* text) {
  if (!g_traceEnabled || !text) return;
  TraceSettings* s = GetTraceSettings();
  char line[kLineBuffer];
  const char* out = text;
  if (s->timeFlag) {
    const int64_t now = TraceNowMicros();
    std::time_t seconds = static_cast<std::time_t>(now / 1000000);
    int64_t micros = now % 1000000;
    // Keeps micros in 0..999999 for times before the epoch: -1,500,000 µs first splits into
    // seconds -1 and micros -500,000, and is corrected to seconds -2 and micros 500,000.
    if (micros < 0) {
      micros += 1000000;
      --seconds;
    }
    std::tm local{};
    localtime_r(&seconds, &local);
    char prefix[64];
    std::snprintf(prefix, sizeof(prefix), "%04d.%02d.%02d-%02d:%02d:%02d.%06d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(micros));
    if (s->threadFlag) {
      std::snprintf(line, sizeof(line), "%s (%u): %s", prefix, platform::GetCurrentThreadId(), text);
    } else {
      std::snprintf(line, sizeof(line), "%s: %s", prefix, text);
    }
    out = line;
  }
  if (s->lineSink) {
    s->lineSink(out);
  } else {
    TraceSinkWrite(s, out);
  }
}

// Writes only through the settings' own sink: it checks no switch and uses no line sink. Example:
// 125,340,000 µs elapsed gives minutes 2, secs 5 and hundredths 34, so the prefix is " 2m 05.34s:
// ".
void TracePrintElapsed(TraceSettings* settings, const char* format, ...) {
  if (!settings || !format) return;
  char text[kElapsedBuffer];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  if (!settings->timeFlag) {
    TraceSinkWrite(settings, text);
    return;
  }
  int64_t elapsed = TraceNowMicros() - settings->startMicros;
  // A clock reading earlier than startMicros would otherwise turn into huge unsigned minute
  // counts.
  if (elapsed < 0) elapsed = 0;
  const unsigned minutes = static_cast<unsigned>(elapsed / 60000000);
  const unsigned secs = static_cast<unsigned>((elapsed / 1000000) % 60);
  const unsigned hundredths = static_cast<unsigned>((elapsed % 1000000) / 10000);
  char prefix[64];
  if (settings->threadFlag) {
    std::snprintf(prefix, sizeof(prefix), "%2um %02u.%02us (%u): ", minutes, secs, hundredths,
                  platform::GetCurrentThreadId());
  } else {
    std::snprintf(prefix, sizeof(prefix), "%2um %02u.%02us: ", minutes, secs, hundredths);
  }
  std::string line = std::string(prefix) + text;
  // Holds the prefixed line to the same 1,023-character bound as the formatted text.
  if (line.size() > kElapsedBuffer - 1) line.resize(kElapsedBuffer - 1);
  TraceSinkWrite(settings, line.c_str());
}

// SinkMutex is held across both the write and the capture. Mode 2 opens and closes the file for
// each line. A line the file cannot take is still captured, but an empty path returns before the
// capture. Unknown modes only capture.
void TraceSinkWrite(TraceSettings* settings, const char* line) {
  if (!settings || !line) return;
  std::lock_guard<std::mutex> lock(SinkMutex());
  switch (settings->mode) {
    case 0:
      std::fputs(line, stderr);
      break;
    case 1:
      // Marks the console as written, so CloseTraceConsole flushes.
      if (!Sink().consoleOpen) Sink().consoleOpen = true;
      std::fputs(line, stderr);
      break;
    case 2: {
      if (settings->path[0] == '\0') return;
      // Never through a link planted at the name: the trace may run as root.
      if (std::FILE* f = platform::OpenStreamNoFollow(settings->path, "a+")) {
        std::fputs(line, f);
        std::fclose(f);
      }
      break;
    }
    default:
      break;
  }
  CaptureLocked(line);
}

void OpenTraceConsole() {
  std::lock_guard<std::mutex> lock(SinkMutex());
  Sink().consoleOpen = true;
}

void WriteTraceConsole(const char* line) {
  if (!line) return;
  std::lock_guard<std::mutex> lock(SinkMutex());
  Sink().consoleOpen = true;
  std::fputs(line, stderr);
}

void CloseTraceConsole() {
  std::lock_guard<std::mutex> lock(SinkMutex());
  if (Sink().consoleOpen) std::fflush(stderr);
  Sink().consoleOpen = false;
}

void SetTraceClock(std::function<int64_t()> clock) { ClockOverride() = std::move(clock); }

int64_t TraceNowMicros() {
  // When an override is installed, it drives both the time-of-day and the elapsed prefixes.
  if (const auto& clock = ClockOverride()) return clock();
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace libutil
