// The signals that ask a program to end, as the layer hands them on: each becomes a call on the
// layer's own thread, one the program was started with ignored stays ignored, and the stop
// gives every one its handling from before.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "tests/support/watchdog.h"

namespace {

TEST(EndSignals, EachBecomesACallOnTheLayersThreadUntilTheStop) {
  Watchdog watchdog(60, "a signal did not reach the watch");
  const int signals[] = {SIGTERM, SIGHUP, SIGINT};
  struct sigaction before[3];
  // Started with SIGHUP ignored, as under nohup.
  struct sigaction ignored {};
  ignored.sa_handler = SIG_IGN;
  ::sigaction(SIGHUP, &ignored, &before[1]);
  ::sigaction(SIGTERM, nullptr, &before[0]);
  ::sigaction(SIGINT, nullptr, &before[2]);
  std::mutex mutex;
  std::vector<int> calls;
  std::atomic<bool> onThisThread{false};
  const std::thread::id self = std::this_thread::get_id();
  platform::WatchEndSignals([&](int signal) {
    if (std::this_thread::get_id() == self) onThisThread = true;
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back(signal);
  });
  auto called = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    return calls;
  };
  struct sigaction during {};
  ::sigaction(SIGHUP, nullptr, &during);
  EXPECT_EQ(during.sa_handler, SIG_IGN);
  // The kernel may hand pending signals over in any order.
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) ASSERT_EQ(::kill(::getpid(), signal), 0);
  while (called().size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::vector<int> got = called();
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<int>{SIGINT, SIGTERM}));
  EXPECT_FALSE(onThisThread.load());
  platform::StopWatchingEndSignals();
  for (int i = 0; i < 3; ++i) {
    struct sigaction now {};
    ::sigaction(signals[i], nullptr, &now);
    EXPECT_EQ(now.sa_handler, i == 1 ? SIG_IGN : before[i].sa_handler) << strsignal(signals[i]);
  }
  ::sigaction(SIGHUP, &before[1], nullptr);
}

}  // namespace
