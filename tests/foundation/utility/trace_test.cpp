/*
 * Tests the trace facility, whose process-wide settings send each line to a line sink, a file, or
 * a caller's capture buffer. SetTraceMode chooses among them, and SetTraceEnabled turns tracing on
 * or off. The fixture pins the trace clock to a fixed microsecond time and the zone to UTC, so
 * that time prefixes are exact. TearDown resets every setting, because they outlast a test.
 */
#include "foundation/utility/trace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/thread_id.h"
#include "tests/support/temp_home.h"

namespace {

// Collect is the line sink. It keeps each line it receives in g_lines, which SetUp clears.
std::vector<std::string> g_lines;
void Collect(const char* line) { g_lines.emplace_back(line); }

// 2024-01-31 12:00:00.123456 UTC
constexpr int64_t kFixedMicros = 1706702400LL * 1000000 + 123456;

class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_lines.clear();
    const char* tz = std::getenv("TZ");
    hadTz_ = tz != nullptr;
    if (tz) oldTz_ = tz;
    // The old TZ is saved and put back in TearDown. tzset makes each change apply to local-time
    // conversion.
    setenv("TZ", "UTC0", 1);
    tzset();
    libutil::SetTraceClock([] { return kFixedMicros; });
  }
  void TearDown() override {
    libutil::SetTraceEnabled(0);
    libutil::SetTraceCapture(false, nullptr, 0);
    libutil::SetTraceLineSink(nullptr);
    libutil::SetTraceMode(0);
    libutil::SetTracePath("");
    auto* s = libutil::GetTraceSettings();
    s->timeFlag = false;
    s->threadFlag = false;
    libutil::SetTraceClock(nullptr);
    if (hadTz_) setenv("TZ", oldTz_.c_str(), 1); else unsetenv("TZ");
    tzset();
  }
  TempHome home_;
  bool hadTz_ = false;
  std::string oldTz_;
};

TEST_F(TraceTest, NothingReachesAnySinkWhileOffButElapsedIgnoresTheSwitch) {
  std::vector<char> capture(256, 'x');
  // Turning capture on terminates the buffer at its start, so it reads empty although it was
  // filled with x.
  libutil::SetTraceCapture(true, capture.data(), capture.size());
  const std::string file = home_ / "trace.txt";
  libutil::SetTracePath(file.c_str());
  libutil::SetTraceMode(2);

  // Tracing is still off, so neither the file, the capture nor the line sink gets these lines.
  libutil::TracePrint("printed %d\n", 1);
  libutil::TraceWriteLine("written\n");
  libutil::SetTraceLineSink(Collect);
  libutil::TracePrint("printed %d\n", 2);
  libutil::TraceWriteLine("written\n");
  EXPECT_TRUE(g_lines.empty());
  EXPECT_EQ(ReadFileBytes(file), "");
  EXPECT_STREQ(capture.data(), "");

  // TracePrintElapsed writes even while tracing is off, to both the file and the capture.
  libutil::TracePrintElapsed(libutil::GetTraceSettings(), "elapsed %s\n", "line");
  EXPECT_EQ(ReadFileBytes(file), "elapsed line\n");
  EXPECT_STREQ(capture.data(), "elapsed line\n");

  libutil::SetTraceEnabled(1);
  libutil::TracePrint("printed %d\n", 3);
  ASSERT_EQ(g_lines.size(), 1u);  // the line sink takes it instead of the file
  EXPECT_EQ(g_lines[0], "printed 3\n");
  libutil::SetTraceLineSink(nullptr);
  // Once the sink is removed, lines go to the file again and are also appended to the capture.
  libutil::TraceWriteLine("again\n");
  EXPECT_EQ(ReadFileBytes(file), "elapsed line\nagain\n");
  EXPECT_STREQ(capture.data(), "elapsed line\nagain\n");
}

TEST_F(TraceTest, TimePrefixWithAndWithoutThreadId) {
  libutil::SetTraceEnabled(1);
  libutil::SetTraceLineSink(Collect);
  auto* s = libutil::GetTraceSettings();
  s->timeFlag = true;
  libutil::TraceWriteLine("text");
  s->threadFlag = true;
  libutil::TracePrint("%s", "text");
  ASSERT_EQ(g_lines.size(), 2u);
  // The time prefix is year.month.day-hour:minute:second.micros from the fixed clock. With
  // threadFlag set, the thread id follows it in parentheses.
  EXPECT_EQ(g_lines[0], "2024.01.31-12:00:00.123456: text");
  EXPECT_EQ(g_lines[1], "2024.01.31-12:00:00.123456 (" + std::to_string(platform::GetCurrentThreadId()) + "): text");
}

TEST_F(TraceTest, ElapsedPrefixFromTheStartTime) {
  auto* s = libutil::GetTraceSettings();
  const int64_t savedStart = s->startMicros;
  s->startMicros = kFixedMicros - 75500000;  // 75.5 s ago
  std::vector<char> capture(256);
  libutil::SetTraceCapture(true, capture.data(), capture.size());
  libutil::SetTraceMode(3);  // no output sink, capture only
  // a gets no prefix. Once timeFlag is set, the 75.5 s since the start time shows as 1m 15.50s.
  libutil::TracePrintElapsed(s, "a\n");
  s->timeFlag = true;
  libutil::TracePrintElapsed(s, "b\n");
  s->threadFlag = true;
  libutil::TracePrintElapsed(s, "c\n");
  // With null settings nothing is written, so d never reaches the capture.
  libutil::TracePrintElapsed(nullptr, "d\n");
  s->startMicros = savedStart;
  const std::string text = capture.data();
  EXPECT_EQ(text, "a\n 1m 15.50s: b\n 1m 15.50s (" + std::to_string(platform::GetCurrentThreadId()) + "): c\n");
}

TEST_F(TraceTest, CaptureLimitsAndSwitchingOff) {
  // The cap of 102,400 bytes: 102,390 used leaves no room for a 20-byte line, but for 9.
  std::vector<char> big(libutil::kTraceCaptureLimit + 64, '#');
  libutil::SetTraceCapture(true, big.data(), big.size());
  libutil::SetTraceMode(3);
  libutil::TraceSinkWrite(libutil::GetTraceSettings(), std::string(102390, 'a').c_str());
  libutil::TraceSinkWrite(libutil::GetTraceSettings(), std::string(20, 'b').c_str());
  // The 20-byte line would bring the total to 102,410, so it is dropped whole rather than cut.
  EXPECT_EQ(std::string(big.data()).size(), 102390u);
  libutil::TraceSinkWrite(libutil::GetTraceSettings(), std::string(9, 'c').c_str());
  // Nine more bytes make 102,399, and with the NUL that fills exactly 102,400.
  EXPECT_EQ(std::string(big.data()).size(), 102399u);
  EXPECT_EQ(big[102400], '#');  // nothing written past the cap

  // A small buffer bounds the capture by its own size, NUL included.
  std::vector<char> small(16, '#');
  small.push_back('!');  // a canary past the buffer handed over
  libutil::SetTraceCapture(true, small.data(), 16);
  libutil::TraceSinkWrite(libutil::GetTraceSettings(), "0123456789");
  libutil::TraceSinkWrite(libutil::GetTraceSettings(), "abcdef");  // 16 + NUL: too long
  libutil::TraceSinkWrite(libutil::GetTraceSettings(), "abcde");   // 15 + NUL: fits
  EXPECT_STREQ(small.data(), "0123456789abcde");
  EXPECT_EQ(small[16], '!');

  // Switching off forgets the buffer: later lines go nowhere near it.
  libutil::SetTraceCapture(false, small.data(), 16);
  // After capture is switched off, the buffer is refilled with #, so any write to it would show.
  small.assign(17, '#');
  libutil::TraceSinkWrite(libutil::GetTraceSettings(), "later");
  EXPECT_EQ(std::string(small.begin(), small.end()), std::string(17, '#'));
}

TEST_F(TraceTest, FileModeWithEmptyPathWritesAndCapturesNothing) {
  std::vector<char> capture(64);
  libutil::SetTraceCapture(true, capture.data(), capture.size());
  libutil::SetTraceMode(2);
  libutil::SetTraceEnabled(1);
  libutil::TracePrint("x\n");
  // In file mode with no path set, nothing is written, and the capture stays empty too.
  EXPECT_STREQ(capture.data(), "");
  // An over-long path is cut at 259 characters and terminated.
  libutil::SetTracePath(std::string(400, 'p').c_str());
  EXPECT_EQ(std::string(libutil::GetTraceSettings()->path).size(), 259u);
}

// A link planted at the trace file's name is not followed.
TEST_F(TraceTest, FileModeNeverFollowsALink) {
  libutil::SetTraceMode(2);
  libutil::SetTraceEnabled(1);
  const std::string victim = home_ / "victim";
  ASSERT_TRUE(WriteFileBytes(victim, "precious"));
  const std::string link = home_ / "trace-link.txt";
  ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
  // trace-link.txt is a symbolic link to victim. After a traced line, victim must still hold its
  // old contents.
  libutil::SetTracePath(link.c_str());
  libutil::TracePrint("three\n");
  EXPECT_EQ(ReadFileBytes(victim), "precious");
}

}  // namespace
