/*
 * Tests the install log singleton reached through GetLog and WriteLog. A fake tick source replaces
 * the system clock, so each record's elapsed-time prefix is exact, and each test logs into a
 * sandbox home under Log/install.log. Init appends a start block, and WriteLog then appends one
 * prefixed line per record and also passes the bare text to any callback set with SetCallback.
 * TearDown releases the singleton and restores the real clock.
 */
#include "foundation/log.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/system.h"
#include "tests/support/temp_home.h"

namespace {

// The bytes Init writes when no time has passed since its starting tick.
constexpr char kStartBlock[] = "\n\n----------------------------------------\n00:00:00 : Init Log OK.\n";

// The fake clock read by the tick source; g_seen collects callback texts under g_seenMutex.
std::atomic<uint32_t> g_tick{0};
std::mutex g_seenMutex;
std::vector<std::string> g_seen;
void Remember(const char* text) {
  std::lock_guard<std::mutex> lock(g_seenMutex);
  g_seen.emplace_back(text);
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetTickCountSource([] { return g_tick.load(); });
    g_seen.clear();
    path_ = home_ / "Log/install.log";
  }
  void TearDown() override {
    // The log must not keep writing into the sandbox once the test deletes it.
    ILog::ReleaseInstance();
    platform::SetTickCountSource(nullptr);
  }
  // Sets the clock before Init so that elapsed time counts from tick.
  void Init(uint32_t tick) {
    g_tick = tick;
    GetLog()->Init(platform::FromNativePath(path_).c_str());
  }

  TempHome home_;
  std::string path_;
};

TEST_F(LogTest, ExactBytesOfStartBlockAndRecords) {
  Init(1000);
  EXPECT_EQ(ReadFileBytes(path_), kStartBlock);

  g_tick = 1000 + 3725 * 1000 + 999;  // 3,725.999 s: 01:02:05
  WriteLog("Setup Init. Version %s", "1.0.6.0");
  // A record ending in a newline keeps it and gets another, leaving a blank line; an empty record
  // still gets its prefix.
  WriteLog("ends with newline\n");
  WriteLog("%s", "");
  EXPECT_EQ(ReadFileBytes(path_), std::string(kStartBlock) +
                                      "01:02:05 : Setup Init. Version 1.0.6.0\n"
                                      "01:02:05 : ends with newline\n\n"
                                      "01:02:05 : \n");

  // A second Init appends another start block; earlier content stays.
  Init(5);
  // The file now ends with exactly one new start block, and its prefix restarts at zero from tick
  // 5.
  EXPECT_EQ(ReadFileBytes(path_).rfind(kStartBlock), ReadFileBytes(path_).size() - (sizeof kStartBlock - 1));
}

TEST_F(LogTest, ElapsedTimeSurvivesTickWrapAndLongHours) {
  Init(0xFFFFF000u);
  // Elapsed time is an unsigned 32-bit difference: 0x1000 minus 0xFFFFF000 wraps to 0x2000, or
  // 8,192 ms. Adding 197,000 ms gives 205 s, shown as 00:03:25.
  g_tick = 0x00001000u + 197 * 1000;  // wrapped: 8,192 ms + 197 s later
  EXPECT_EQ(GetLog()->FormatElapsedTime(), "00:03:25 : ");
  g_tick = 0xFFFFF000u + 360000u * 1000u + 0;  // 100 hours
  // Hours are not capped at two digits.
  EXPECT_EQ(GetLog()->FormatElapsedTime(), "100:00:00 : ");
}

TEST_F(LogTest, UnwritablePathStillCallsTheCallback) {
  // A regular file where a directory must go makes the log path impossible to create, yet records
  // still reach the callback, without the time prefix.
  const std::string blocker = home_ / "file";
  ASSERT_TRUE(WriteFileBytes(blocker, "x"));
  g_tick = 0;
  GetLog()->Init(platform::FromNativePath(blocker + "/sub/install.log").c_str());
  GetLog()->SetCallback(&Remember);
  WriteLog("one %d", 1);
  WriteLog("two");
  EXPECT_EQ(g_seen, (std::vector<std::string>{"one 1", "two"}));
}

TEST_F(LogTest, ConcurrentRecordsArriveWholeAndOverlongRecordsAreCut) {
  Init(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      // 8 threads of 50 records give 400 lines. Each line must parse whole and end in its own
      // thread's 200 letters, so no two records interleave.
      for (int i = 0; i < 50; ++i) WriteLog("thread %d record %d %s", t, i, std::string(200, 'a' + t).c_str());
    });
  }
  for (auto& thread : threads) thread.join();
  const std::string long_text(20000, 'z');
  WriteLog("%s", long_text.c_str());

  const std::string bytes = ReadFileBytes(path_).substr(sizeof kStartBlock - 1);
  size_t lines = 0, start = 0;
  while (start < bytes.size()) {
    const size_t end = bytes.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    const std::string line = bytes.substr(start, end - start);
    if (lines < 400) {
      int t = -1, i = -1;
      ASSERT_EQ(std::sscanf(line.c_str(), "00:00:00 : thread %d record %d", &t, &i), 2) << line;
      EXPECT_EQ(line.substr(line.size() - 200), std::string(200, 'a' + t));
    } else {
      // The 20,000-character record is cut to kRecordBufferSize - 1 characters after the prefix
      // and forms the 401st line.
      EXPECT_EQ(line, "00:00:00 : " + std::string(ILog::kRecordBufferSize - 1, 'z'));
    }
    ++lines;
    start = end + 1;
  }
  EXPECT_EQ(lines, 401u);
}

// A link at the log's own name is refused, never followed; the callback still sees every record.
TEST_F(LogTest, ALinkAtTheLogPathIsNotFollowed) {
  const std::string victim = home_ / "victim";
  ASSERT_TRUE(WriteFileBytes(victim, "precious"));
  ASSERT_TRUE(platform::MakeDirectory(home_ / "Log"));
  ASSERT_EQ(::symlink(victim.c_str(), path_.c_str()), 0);
  Init(0);
  GetLog()->SetCallback(&Remember);
  WriteLog("record");
  EXPECT_EQ(ReadFileBytes(victim), "precious");
  EXPECT_EQ(g_seen, (std::vector<std::string>{"record"}));
  EXPECT_TRUE(platform::GetPathInfo(path_).isLink);
}

}  // namespace
